// SPDX-License-Identifier: MIT
// listen: a stand-in for the scheduler daemon. It opens the command pipe
// (making it when missing) and prints one line for each message the library
// sends; the loop is the one the taskrover-listen program runs.
#include <cstdio>
#include <memory>

#include "cli_error.h"
#include "commands.h"
#include "taskrover.h"

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER
#include "listener.h"
#endif

namespace taskrover_cli {
namespace {

struct ListenOptions {
    bool json = false;
    long count = 0;  // 0: no end
};

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER

int run_listen(const ListenOptions &o) {
    if (o.count < 0) throw UsageError("--count must not be negative");
    taskrover_listen::ListenOptions listener;
    listener.json = o.json;
    listener.count = o.count == 0 ? -1 : o.count;
    listener.program = "taskrover";
    return taskrover_listen::run_listener(listener, stdout, stderr);
}

#else

int run_listen(const ListenOptions &) {
    throw Failure("this build has no pipe decoder; use taskrover-listen");
}

#endif

}  // namespace

void add_listen_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<ListenOptions>();
    CLI::App *cmd = app.add_subcommand(
        "listen", "stand in for the scheduler daemon: print each command sent to its pipe");
    cmd->add_flag("--json", o->json, "one JSON object per message");
    cmd->add_option("--count,-c", o->count,
                    "end after N messages (0, the default: run until SIGINT, SIGTERM or SIGHUP)")
        ->type_name("N");
    cmd->footer("Makes " TASKROVER_COMMAND_PIPE
                " (and its folder, writable by its owner only)\n"
                "when missing and removes only what it made; the scheduler daemon makes them at\n"
                "boot, before any caller. Refuses a folder or pipe that another user owns or\n"
                "could replace (a folder writable by others without the sticky bit).\n"
                "Passwords in the records are never shown.");
    commands.push_back({cmd, [o] { return run_listen(*o); }});
}

}  // namespace taskrover_cli
