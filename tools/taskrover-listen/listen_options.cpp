// SPDX-License-Identifier: MIT
#include "listen_options.h"

#include <cstdio>

#include "listener.h"
#include "taskrover.h"

namespace taskrover_listen {

// Binds the listener's options to a ListenArguments, checks the parsed values and turns them into
// the ListenOptions that run_listener takes. A caller registers the options, parses, asks for a
// problem and only then runs, since run_listen does not check again.
const char *const kListenFooter =
    "Makes " TASKROVER_COMMAND_PIPE
    " (and its folder, writable by its owner only)\n"
    "when missing and removes only what it made; the scheduler daemon makes them at\n"
    "boot, before any caller. Refuses a folder or pipe that another user owns or\n"
    "could replace (a folder writable by others without the sticky bit), and warns\n"
    "when another program already reads the pipe (each message reaches only one\n"
    "reader). Problems (an unknown code, a length that does not fit) count as\n"
    "messages. Passwords in the records are never shown.\n"
    "Exit status: 0 after N messages or on SIGINT, SIGTERM or SIGHUP, 1 when the\n"
    "pipe cannot be used, 2 for a command line it cannot use.";

void add_listen_options(CLI::App &cmd, ListenArguments &args) {
    cmd.add_flag("--json", args.json, "one JSON object per message and line");
    cmd.add_option("--count,-c", args.count,
                   "end after N messages (0, the default: run until SIGINT, SIGTERM or SIGHUP)")
        ->type_name("N");
}

std::string listen_arguments_problem(const ListenArguments &args) {
    // A negative count would never equal the listener's count of printed lines, so -5 would run
    // without end instead of failing.
    if (args.count < 0) return "--count must not be negative";
    return "";
}

int run_listen(const ListenArguments &args, const char *program) {
    ListenOptions listener;
    listener.json = args.json;
    // The listener stops once its printed count equals this one, so a 0 passed through would end
    // it before the first message; 5 stays 5.
    listener.count = args.count == 0 ? -1 : args.count;
    listener.program = program;
    return run_listener(listener, stdout, stderr);
}

}  // namespace taskrover_listen
