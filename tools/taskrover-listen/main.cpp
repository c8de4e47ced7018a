// SPDX-License-Identifier: MIT
// taskrover-listen: a stand-in for the scheduler daemon. It reads the
// command pipe and prints one line for each message the library sends, so
// that the library's commands can be watched and tested without the daemon.
// Its command line is the listen subcommand's of taskrover, read by the same
// parser.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "help_format.h"
#include "listen_options.h"
#include "parse_messages.h"

namespace {

const char kProgram[] = "taskrover-listen";

void say_error(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, message.c_str(), kProgram);
}

}  // namespace

// Only building the parser can throw outside the try block (std::bad_alloc,
// or CLI11's error for a fault in this file): std::terminate is the right end.
int main(int argc, char **argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{
        "Stand in for the scheduler daemon: print one line (or JSON object) for each "
        "command sent to its pipe.",
        kProgram};
    app.formatter(taskrover_cli::help_formatter());
    taskrover_listen::ListenArguments args;
    taskrover_listen::add_listen_options(app, args);
    const std::string version = std::string(kProgram) + " " + TASKROVER_CLI_VERSION;
    app.set_version_flag("--version", version, "print the version and exit");
    app.footer(taskrover_listen::kListenFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &) {
        std::printf("%s\n", version.c_str());
        return 0;
    } catch (const CLI::ParseError &e) {
        say_error(taskrover_cli::parse_message(e, app));
        return 2;
    }
    std::string problem = taskrover_listen::listen_arguments_problem(args);
    if (!problem.empty()) {
        say_error(problem);
        return 2;
    }
    return taskrover_listen::run_listen(args, kProgram);
}
