// SPDX-License-Identifier: MIT
// listen: a stand-in for the scheduler daemon. It opens the command pipe
// (making it when missing) and prints one line for each message the library
// sends; its options, their checks and the loop are the taskrover-listen
// program's own.
#include <memory>

#include "cli_error.h"
#include "commands.h"

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER
#include "listen_options.h"
#endif

namespace taskrover_cli {

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER

void add_listen_command(CLI::App &app, Commands &commands) {
    auto args = std::make_shared<taskrover_listen::ListenArguments>();
    CLI::App *cmd = app.add_subcommand(
        "listen", "stand in for the scheduler daemon: print each command sent to its pipe");
    taskrover_listen::add_listen_options(*cmd, *args);
    cmd->footer(taskrover_listen::kListenFooter);
    commands.push_back({cmd, [args] {
                            std::string problem = taskrover_listen::listen_arguments_problem(*args);
                            if (!problem.empty()) throw UsageError(problem);
                            return taskrover_listen::run_listen(*args, "taskrover");
                        }});
}

#else

void add_listen_command(CLI::App &app, Commands &commands) {
    CLI::App *cmd = app.add_subcommand(
        "listen", "stand in for the scheduler daemon: print each command sent to its pipe");
    cmd->allow_extras();
    commands.push_back({cmd, []() -> int {
                            throw Failure("this build has no pipe decoder; use taskrover-listen");
                        }});
}

#endif

}  // namespace taskrover_cli
