// SPDX-License-Identifier: MIT
// How the tool tells of an error: one line on standard error after
// "taskrover: ", and with --json also one JSON object on standard output
// ({"error": ..., "exit_status": N, "task": ... or null}), so that a script
// that reads the output line by line learns of it there.
#pragma once

#include <string>

namespace taskrover_cli {

// Whether errors are also told as JSON; off until the command line asks.
void report_errors_as_json(bool on);

// task: the task the error is about, as named (empty: none).
void report_error(const std::string &message, int exit_status, const std::string &task = "");

}  // namespace taskrover_cli
