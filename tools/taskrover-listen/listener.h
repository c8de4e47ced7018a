// SPDX-License-Identifier: MIT
// The stand-in daemon's main loop, for any program that wants to show what
// the library sends: taskrover-listen, or a "listen" subcommand elsewhere.
#pragma once

#include <cstdio>

namespace taskrover_listen {

struct ListenOptions {
    bool json = false;                         // one JSON object per line instead of text
    long count = -1;                           // lines to print before returning; -1: no limit
    const char *program = "taskrover-listen";  // starts every line on err
};

// Makes the command pipe (and its folder) if missing, prints one line per
// decoded message or problem to out (flushed after each), and returns 0
// after count lines or on SIGINT, SIGTERM or SIGHUP, 1 when the pipe cannot
// be used or out cannot be written (the reason goes to err). Installs
// handlers for those three signals, ignores SIGPIPE, and leaves the three
// blocked outside its wait (reads never block, so a stop request is seen
// even when another listener took the message). Removes on return what it
// made, and nothing else.
int run_listener(const ListenOptions &options, std::FILE *out, std::FILE *err);

}  // namespace taskrover_listen
