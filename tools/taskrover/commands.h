// SPDX-License-Identifier: MIT
// Each subcommand registers its options with the parser and leaves behind
// the action to run once the whole command line has been read (so that the
// global --store is in force before any library call).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace taskrover_cli {

struct Command {
    CLI::App *parser;
    std::function<int()> run;  // the exit status
};
using Commands = std::vector<Command>;

void add_list_command(CLI::App &app, Commands &commands);
void add_show_command(CLI::App &app, Commands &commands);
void add_add_command(CLI::App &app, Commands &commands);
void add_control_commands(CLI::App &app, Commands &commands);  // start, stop, remove
void add_renew_command(CLI::App &app, Commands &commands);
void add_test_command(CLI::App &app, Commands &commands);
void add_prune_command(CLI::App &app, Commands &commands);
void add_check_name_command(CLI::App &app, Commands &commands);
void add_listen_command(CLI::App &app, Commands &commands);

}  // namespace taskrover_cli
