// SPDX-License-Identifier: MIT
// taskrover: the scheduled-download library from the shell. One subcommand
// per job; errors are one line on standard error (with --json also a JSON
// object on standard output), exit status 2 for a command line the tool
// cannot act on and 1 for a refusal or a failure.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "error_report.h"
#include "help_format.h"
#include "parse_messages.h"
#include "store_location.h"
#include "taskrover.h"
#include "text_output.h"

using namespace taskrover_cli;

namespace {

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

bool is_store_option(const std::string &arg) { return arg == "--store"; }

// The position of the first word of the command line that is no option
// (nor the value of --store): the subcommand the user meant; 0 when there
// is none.
int subcommand_position(const std::vector<std::string> &args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (is_store_option(args[i]))
            ++i;
        else if (args[i].empty() || args[i][0] != '-')
            return static_cast<int>(i);
        else if (args[i] == "--")
            return 0;
    }
    return 0;
}

// The first option before the subcommand that the tool does not know.
std::string unknown_leading_option(const std::vector<std::string> &args) {
    int end = subcommand_position(args);
    for (int i = 1; i < (end ? end : static_cast<int>(args.size())); ++i) {
        const std::string &arg = args[i];
        if (is_store_option(arg))
            ++i;
        else if (arg.rfind("--store=", 0) != 0 && arg != "--help" && arg != "-h" &&
                 arg != "--version" && arg != "--json" && !arg.empty() && arg[0] == '-')
            return arg;
    }
    return "";
}

// --json is every printing subcommand's own option; before the subcommand
// ("taskrover --json list") it means the same, and is moved behind it.
std::vector<std::string> json_moved_behind_subcommand(std::vector<std::string> args) {
    int at = subcommand_position(args);
    if (at == 0) return args;
    std::vector<std::string> out = {args[0]};
    int moved = 0;
    for (int i = 1; i < at; ++i) {
        if (args[i] == "--json")
            ++moved;
        else
            out.push_back(args[i]);
    }
    out.push_back(args[at]);
    for (int i = 0; i < moved; ++i) out.emplace_back("--json");
    out.insert(out.end(), args.begin() + at + 1, args.end());
    return out;
}

// Whether --json stands on the command line as an option (not after "--").
bool asks_for_json(const std::vector<std::string> &args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") return false;
        if (args[i] == "--json") return true;
    }
    return false;
}

std::vector<std::string> subcommand_names(const Commands &commands) {
    std::vector<std::string> names;
    for (const Command &c : commands) names.push_back(c.parser->get_name());
    return names;
}

std::string unknown_subcommand_message(const std::string &word, const Commands &commands) {
    std::string message = "unknown subcommand \"" + printable(word) + "\"";
    std::string meant = closest_word(word, subcommand_names(commands));
    if (!meant.empty()) message += " (did you mean " + meant + "?)";
    return message + " (see taskrover --help)";
}

// help [SUBCOMMAND]: the help of the tool or of one subcommand.
void add_help_command(CLI::App &app, Commands &commands) {
    auto topic = std::make_shared<std::string>();
    CLI::App *cmd = app.add_subcommand("help", "show the help of taskrover or of one subcommand");
    cmd->add_option("subcommand", *topic, "the subcommand whose options to show")
        ->type_name("SUBCOMMAND");
    CLI::App *top = &app;
    const Commands *all = &commands;
    commands.push_back(
        {cmd, [top, all, topic] {
             // As --help shows it (App::help() would show the
             // help of the subcommand parsed: help itself).
             const CLI::App *shown = topic->empty() ? top : nullptr;
             for (const Command &c : *all)
                 if (c.parser->get_name() == *topic) shown = c.parser;
             if (shown) {
                 std::string name = shown == top ? "taskrover" : "taskrover " + shown->get_name();
                 std::cout << shown->get_formatter()->make_help(shown, name,
                                                                CLI::AppFormatMode::Normal);
                 return 0;
             }
             throw UsageError(unknown_subcommand_message(*topic, *all));
         }});
}

// The words of a failed parse, with the subcommand or option they concern
// and where to look.
std::string parse_failure(const CLI::ParseError &e, const CLI::App &app,
                          const std::vector<std::string> &args, const Commands &commands) {
    if (args.size() <= 1) return "no subcommand given (see taskrover --help)";
    std::string leading = unknown_leading_option(args);
    if (!leading.empty())
        return "unknown option " + shown_word(leading) + " (see taskrover --help)";
    int at = subcommand_position(args);
    if (at == 0) return parse_message(e, app) + " (see taskrover --help)";
    const std::string &word = args[at];
    bool known = false;
    for (const Command &c : commands) known = known || c.parser->get_name() == word;
    if (!known) return unknown_subcommand_message(word, commands);
    return word + ": " + parse_message(e, app) + " (see taskrover " + word + " --help)";
}

}  // namespace

// Only building the parser can throw outside the try blocks below (std::bad_alloc, or
// CLI11's error for a fault in this file): std::terminate is the right end for both.
int main(int argc, char **argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{"taskrover: scheduled download tasks of the storage device", "taskrover"};
    app.formatter(help_formatter());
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
        "--json, before or after the subcommand, gives one JSON object per line, errors\n"
        "included.\n"
        "Exit status: 0 done, 1 refused or failed (test: not reachable), 2 a command line\n"
        "it cannot use, 3 and 4 for test (a bad source, a missing program or privilege),\n"
        "5 and 6 for stop and remove (the scheduler was told but the task file keeps its\n"
        "status; the file was marked but the scheduler was not told), 128 + N when\n"
        "signal N ended it.\n"
        "Run 'taskrover help SUBCOMMAND' for the options of each; see also taskrover(1).");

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
    add_help_command(app, commands);

    std::vector<std::string> args =
        json_moved_behind_subcommand(std::vector<std::string>(argv, argv + argc));
    report_errors_as_json(asks_for_json(args));
    try {
        // CLI11 takes the words last to first.
        std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &) {
        std::cout << version_text() << std::endl;
        return 0;
    } catch (const CLI::ParseError &e) {
        report_error(parse_failure(e, app, args, commands), kExitUsage);
        return kExitUsage;
    }

    try {
        if (store_opt->count() > 0) use_store_folder(store);
        for (const Command &c : commands) {
            if (!c.parser->parsed()) continue;
            int status = c.run();
            if (!std::cout.flush()) {
                report_errors_as_json(false);
                report_error("cannot write to standard output", kExitFailure);
                return kExitFailure;
            }
            return status;
        }
        report_error("no subcommand given", kExitUsage);
        return kExitUsage;
    } catch (const CommandError &e) {
        report_error(e.what(), e.exit_status(), e.task());
        return e.exit_status();
    } catch (const std::exception &e) {
        report_error(e.what(), kExitFailure);
        return kExitFailure;
    }
}
