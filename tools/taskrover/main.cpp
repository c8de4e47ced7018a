// SPDX-License-Identifier: MIT
// taskrover: the scheduled-download library from the shell. One subcommand
// per job; errors are one line on standard error, exit status 2 for a
// command line the tool cannot act on and 1 for a refusal or a failure.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli_error.h"
#include "commands.h"
#include "store_location.h"
#include "taskrover.h"
#include "text_output.h"

using namespace taskrover_cli;

namespace {

void say_error(const std::string &message) {
    std::cout.flush();
    std::cerr << "taskrover: " << printable(message) << std::endl;
}

// The library this tool runs with, as its header names it.
std::string version_text() {
    std::string text = std::string("taskrover ") + TASKROVER_CLI_VERSION;
#ifdef TASKROVER_VERSION_MAJOR
    text += " (library " + std::to_string(TASKROVER_VERSION_MAJOR) + "." +
            std::to_string(TASKROVER_VERSION_MINOR) + "." +
            std::to_string(TASKROVER_VERSION_PATCH) + ")";
#endif
    return text;
}

// CLI11's own words for an option it does not know, turned into the tool's.
std::string parser_message(const CLI::ParseError &e) {
    std::string what = e.what();
    const std::string extra = "The following argument was not expected: ";
    const std::string extras = "The following arguments were not expected: ";
    for (const std::string &prefix : {extra, extras}) {
        if (what.rfind(prefix, 0) == 0) {
            std::string rest = what.substr(prefix.size());
            if (!rest.empty() && rest[0] == '-') return "unknown option " + rest;
            return "unexpected argument " + rest;
        }
    }
    const std::string convert = "Could not convert: ";
    size_t equals = what.find(" = ");
    if (what.rfind(convert, 0) == 0 && equals != std::string::npos)
        return what.substr(convert.size(), equals - convert.size()) +
               ": not a valid value: " + what.substr(equals + 3);
    size_t missing = what.find(": 1 required ");
    if (missing != std::string::npos && what.size() > 8 &&
        what.compare(what.size() - 8, 8, " missing") == 0)
        return what.substr(0, missing) + " needs a value";
    if (!what.empty())
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return what;
}

// The first option before the subcommand that the tool does not know.
std::string unknown_leading_option(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--store") {
            ++i;
        } else if (arg.rfind("--store=", 0) == 0 || arg == "--help" || arg == "-h" ||
                   arg == "--version") {
        } else if (!arg.empty() && arg[0] == '-') {
            return arg;
        } else {
            return "";
        }
    }
    return "";
}

// The first word of the command line that is no option (nor the value of
// --store): the subcommand the user meant, or an empty text.
std::string first_word(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--store") {
            ++i;
        } else if (arg.empty() || arg[0] != '-') {
            return arg;
        }
    }
    return "";
}

}  // namespace

// Only building the parser can throw outside the try blocks below (std::bad_alloc, or
// CLI11's error for a fault in this file): std::terminate is the right end for both.
int main(int argc, char **argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{"taskrover: scheduled download tasks of the storage device", "taskrover"};
    app.require_subcommand(1);
    app.fallthrough();  // --store may also stand after the subcommand
    std::string store;
    CLI::Option *store_opt =
        app.add_option("--store", store,
                       "configuration folder to use (default: " TASKROVER_CONFIG_SUBFOLDER
                       " on the first disk " TASKROVER_DISK_ROOT "HD_?" +
                           std::to_string(TASKROVER_DISK_NUMBER) + "/)")
            ->type_name("DIR");
    app.set_version_flag("--version", version_text(), "print the version and exit");
    app.footer(
        "Exit status: 0 done, 1 refused or failed (test: not reachable), 2 a command line\n"
        "it cannot use, 3 and 4 for test (a bad source, a missing program or privilege),\n"
        "5 and 6 for stop and remove (the scheduler was told but the task file keeps its\n"
        "status; the file was marked but the scheduler was not told), 128 + N when\n"
        "signal N ended it.\n"
        "Run 'taskrover SUBCOMMAND --help' for the options of each; see also taskrover(1).");

    Commands commands;
    add_list_command(app, commands);
    add_show_command(app, commands);
    add_add_command(app, commands);
    add_control_commands(app, commands);
    add_renew_command(app, commands);
    add_test_command(app, commands);
    add_prune_command(app, commands);
    add_check_name_command(app, commands);
    add_listen_command(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &) {
        std::cout << version_text() << std::endl;
        return 0;
    } catch (const CLI::ParseError &e) {
        std::string word = first_word(argc, argv);
        bool known = false;
        for (const Command &c : commands) known = known || c.parser->get_name() == word;
        std::string leading = unknown_leading_option(argc, argv);
        if (argc <= 1)
            say_error("no subcommand given (see taskrover --help)");
        else if (!leading.empty())
            say_error("unknown option " + leading + " (see taskrover --help)");
        else if (word.empty())
            say_error(parser_message(e) + " (see taskrover --help)");
        else if (!known)
            say_error("unknown subcommand \"" + word + "\" (see taskrover --help)");
        else
            say_error(word + ": " + parser_message(e) + " (see taskrover " + word + " --help)");
        return kExitUsage;
    }

    try {
        if (store_opt->count() > 0) use_store_folder(store);
        for (const Command &c : commands) {
            if (!c.parser->parsed()) continue;
            int status = c.run();
            if (!std::cout.flush()) {
                say_error("cannot write to standard output");
                return kExitFailure;
            }
            return status;
        }
        say_error("no subcommand given");
        return kExitUsage;
    } catch (const CommandError &e) {
        say_error(e.what());
        return e.exit_status();
    } catch (const std::exception &e) {
        say_error(e.what());
        return kExitFailure;
    }
}
