// SPDX-License-Identifier: MIT
// The command lines of taskrover and taskrover-listen as people type them:
// a help subcommand and a guess for a mistyped one, help whose columns
// hold, CLI11's errors in plain words and in order, -n with one meaning,
// --json before the subcommand and for errors, and one parser for both
// forms of the stand-in daemon, which warns of another reader.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_tasks.h"

namespace {

using nlohmann::json;
using namespace tr_test;

std::string listen_path() {
    const char *build = std::getenv("TASKROVER_BUILD_DIR");
    return std::string(build ? build : ".") + "/tools/taskrover-listen/taskrover-listen";
}

const std::vector<std::string> kSubcommands = {"list",  "show",       "add",   "start",
                                               "stop",  "remove",     "renew", "test",
                                               "prune", "check-name", "listen"};

using CommandLineTest = ToolTest;

TEST_F(CommandLineTest, HelpIsASubcommandAndAMistypedOneGetsAGuess) {
    Outcome top = run_tool({"help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out, run_tool({"--help"}).out);
    for (const std::string &sub : kSubcommands)
        [&] {
            SCOPED_TRACE(sub);
            Outcome o = run_tool({"help", sub});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, run_tool({sub, "--help"}).out);
            EXPECT_NE(o.out.find("Usage: taskrover " + sub), std::string::npos) << o.out;
        }();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"lsit", "--all"},
         "unknown subcommand \"lsit\" (did you mean list?) (see taskrover --help)"},
        {{"prun"}, "unknown subcommand \"prun\" (did you mean prune?) (see taskrover --help)"},
        {{"help", "chek-name"},
         "unknown subcommand \"chek-name\" (did you mean check-name?) (see taskrover --help)"},
        {{"frobnicate"}, "unknown subcommand \"frobnicate\" (see taskrover --help)"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.args[0]);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err, "taskrover: " + c.err + "\n");
        }();
}

// Every option's line: its names and value in the left column, the
// description in the right one, nothing of CLI11's notes between them, and
// no line wider than 80 columns.
TEST_F(CommandLineTest, HelpColumnsHold) {
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const std::string &sub : kSubcommands) helps.push_back({sub, "--help"});
    for (const auto &args : helps)
        [&] {
            SCOPED_TRACE(args[0]);
            Outcome o = run_tool(args);
            ASSERT_EQ(o.status, 0);
            for (const std::string &line : lines_of(o.out)) {
                EXPECT_LE(line.size(), 80u) << line;
                for (const char *note : {"Excludes:", "Needs:", "REQUIRED"})
                    EXPECT_EQ(line.find(note), std::string::npos) << line;
                // An option's description starts in column 24, or on the next line.
                size_t gap = line.find("  ", 2);
                if (line.rfind("  -", 0) == 0 && gap != std::string::npos) {
                    EXPECT_EQ(line.find_first_not_of(' ', gap), 24u) << line;
                }
            }
        }();
}

TEST_F(CommandLineTest, ParseErrorsInPlainWordsAndInOrder) {
    FifoReader daemon;
    const std::string file = put_task({1700000000000, "alice", "t"});
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"list", "--login", "a", "--login", "b"},
         "list: --login is given more than once (see taskrover list --help)"},
        {{"list", "--all", "x", "y z", "w"},
         "list: unexpected arguments x \"y z\" w (see taskrover list --help)"},
        {{"show", "--login", "alice"}, "show: a task is required (see taskrover show --help)"},
        {{"renew", file, "--login", "alice", "--folder", "--file"},
         "renew: --folder cannot be used with --file (see taskrover renew --help)"},
        {{"list", "--type", "abc"},
         "list: --type: not a valid value: abc (see taskrover list --help)"},
        // -n is --name (add, renew), never --dry-run.
        {{"prune", "--all", "-n"}, "prune: unknown option -n (see taskrover prune --help)"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.err);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err, "taskrover: " + c.err + "\n");
            EXPECT_EQ(o.out, "");
        }();
    Outcome named = run_tool({"add", "-l", "alice", "-n", "short", "-s", "/x", "-d", "/y"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_STREQ(load_task(lines_of(named.out).at(0)).task_name, "short");
}

TEST_F(CommandLineTest, JsonBeforeTheSubcommandAndForErrors) {
    FifoReader daemon;
    put_task({1700000000000, "alice", "t"});
    Outcome listed = run_tool({"--json", "list", "--login", "alice"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(json::parse(lines_of(listed.out).at(0))["task_name"], "t");
    EXPECT_EQ(listed.out, run_tool({"list", "--login", "alice", "--json"}).out);

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
        json task;
    } cases[] = {
        {{"--json", "stop", "nonesuch", "--login", "alice"},
         1,
         "no task file and no task of alice named nonesuch",
         "nonesuch"},
        {{"list", "--json", "--bogus"},
         2,
         "list: unknown option --bogus (see taskrover list --help)",
         nullptr},
        {{"check-name", "", "--json"}, 2, "the task name must not be empty", nullptr},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.error);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.err, "taskrover: " + c.error + "\n");
            ASSERT_EQ(lines_of(o.out).size(), 1u) << o.out;
            json j = json::parse(o.out);
            EXPECT_EQ(j["error"], c.error);
            EXPECT_EQ(j["exit_status"], c.status);
            EXPECT_EQ(j["task"], c.task);
        }();
}

// taskrover-listen and taskrover listen read one command line the same way.
TEST_F(CommandLineTest, BothFormsOfTheStandInDaemonShareOneParser) {
    struct Form {
        std::string program;  // empty: taskrover itself
        std::vector<std::string> lead;
        std::string prefix;
    } forms[] = {{listen_path(), {}, "taskrover-listen: "},
                 {"", {"listen"}, "taskrover: listen: "}};
    for (const Form &form : forms)
        [&] {
            SCOPED_TRACE(form.prefix);
            auto run = [&](std::vector<std::string> args) {
                args.insert(args.begin(), form.lead.begin(), form.lead.end());
                return ToolRun(args, {}, -1, 0, -1, -1, form.program);
            };
            for (const std::vector<std::string> &bad :
                 std::vector<std::vector<std::string>>{{"--count=abc"}, {"-c", "abc"}})
                [&] {
                    SCOPED_TRACE(bad[0]);
                    Outcome o = run(bad).finish();
                    EXPECT_EQ(o.status, 2);
                    EXPECT_EQ(o.err.rfind(form.prefix + "--count: not a valid value: abc", 0), 0u)
                        << o.err;
                    EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
                }();
            Outcome unknown = run({"--bogus"}).finish();
            EXPECT_EQ(unknown.status, 2);
            EXPECT_EQ(unknown.err.rfind(form.prefix + "unknown option --bogus", 0), 0u)
                << unknown.err;
            Outcome version = run({"--version"}).finish();
            EXPECT_EQ(version.status, 0) << version.err;
            EXPECT_EQ(version.out.rfind("taskrover", 0), 0u) << version.out;
            // -c 1: one message, then the end.
            ToolRun listener = run({"-c", "1"});
            ASSERT_TRUE(listener.wait_for_stderr("listening on " + kPipe));
            const std::string path = kStore + "00000001700000000000.xml";
            ASSERT_EQ(send_command(TASKROVER_CMD_START, path.data(), int(path.size())), 0);
            Outcome o = listener.finish();
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, "start length=57 path=\"" + path + "\"\n");
        }();
}

TEST_F(CommandLineTest, AListenerWarnsOfAnotherReaderOnThePipe) {
    ToolRun first({"listen"});
    ASSERT_TRUE(first.wait_for_stderr("listening on " + kPipe));
    ToolRun second({}, {}, -1, 0, -1, -1, listen_path());
    ASSERT_TRUE(second.wait_for_stderr("listening on " + kPipe));
    kill(second.pid(), SIGTERM);
    Outcome o = second.finish();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "taskrover-listen: warning: another program already reads " + kPipe +
                         " (the scheduler daemon or another listener); each message reaches only "
                         "one of them\ntaskrover-listen: listening on " +
                         kPipe + "\n");
    kill(first.pid(), SIGTERM);
    Outcome alone = first.finish();
    EXPECT_EQ(alone.err, "taskrover: listening on " + kPipe + "\n");  // it was the first
}

}  // namespace
