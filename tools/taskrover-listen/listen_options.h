// SPDX-License-Identifier: MIT
// The command line of the stand-in daemon, one parser for both of its forms:
// the taskrover-listen program and the listen subcommand of taskrover
// register the same options, check them the same way and run the same loop.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace taskrover_listen {

struct ListenArguments {
    bool json = false;
    long count = 0;  // 0: no end
};

// --json and --count,-c, bound to args.
void add_listen_options(CLI::App &cmd, ListenArguments &args);

// What both forms say below their options.
extern const char *const kListenFooter;

// Why args cannot be used ("--count must not be negative"), or an empty text.
std::string listen_arguments_problem(const ListenArguments &args);

// Runs the listener for args (see run_listener) with program at the start
// of its lines on standard error; args must have passed the check above.
int run_listen(const ListenArguments &args, const char *program);

}  // namespace taskrover_listen
