// SPDX-License-Identifier: MIT
// The help layout of the tools: options and subcommands in a left column,
// their descriptions in a right one wrapped to 80 columns, and nothing of
// CLI11's own notes ("Excludes: --all", "REQUIRED") wedged between the two:
// a description says in words what goes with what.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

namespace taskrover_cli {

inline constexpr size_t kHelpWidth = 80;

std::shared_ptr<CLI::Formatter> help_formatter();

}  // namespace taskrover_cli
