// taskrover: the scheduled-download library from the shell. One subcommand
// per job; errors are one line on standard error, exit status 2 for a
// command line the tool cannot act on and 1 for a refusal or a failure.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "cli_error.h"
#include "commands.h"
#include "store_location.h"

using namespace taskrover_cli;

namespace {

void say_error(const std::string &message) {
    std::cout.flush();
    std::cerr << "taskrover: " << printable(message) << std::endl;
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

int main(int argc, char **argv) {
    CLI::App app{"taskrover: scheduled download tasks of the storage device", "taskrover"};
    app.require_subcommand(1);
    app.fallthrough();  // --store may also stand after the subcommand
    std::string store;
    CLI::Option *store_opt =
        app.add_option("--store", store,
                       "configuration folder to use (default: .systemfile/schedcfgs/ on the first disk /mnt/HD_?4/)")
            ->type_name("DIR");
    app.footer("Run 'taskrover SUBCOMMAND --help' for the options of each; see also taskrover(1).");

    Commands commands;
    add_list_command(app, commands);
    add_show_command(app, commands);
    add_add_command(app, commands);
    add_control_commands(app, commands);
    add_renew_command(app, commands);
    add_test_command(app, commands);
    add_check_name_command(app, commands);
    add_listen_command(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::string word = first_word(argc, argv);
        bool known = false;
        for (const Command &c : commands) known = known || c.parser->get_name() == word;
        if (argc <= 1)
            say_error("no subcommand given (see taskrover --help)");
        else if (word.empty())
            say_error(std::string(e.what()) + " (see taskrover --help)");
        else if (!known)
            say_error("unknown subcommand \"" + word + "\" (see taskrover --help)");
        else
            say_error(word + ": " + e.what() + " (see taskrover " + word + " --help)");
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
