// SPDX-License-Identifier: MIT
// The command runner's environment and program lookup, seen from the child
// it starts: a replaced variable is that one variable only, and PATH is
// searched as execvp searches it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/command_runner.h"

namespace {

using taskrover::Command;
using taskrover::RunningCommand;

// The child's output lines.
std::vector<std::string> output_of(const Command &command) {
    std::optional<RunningCommand> running = RunningCommand::start(command);
    EXPECT_TRUE(running.has_value()) << command.argv[0] << " did not start";
    std::vector<std::string> lines;
    if (!running) return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, running->output())) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    running->finish();
    return lines;
}

// Restores one variable of the caller's environment.
class SavedVariable {
public:
    explicit SavedVariable(const char *name) : name_(name) {
        const char *value = std::getenv(name);
        if (value) value_ = value;
    }
    ~SavedVariable() {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> value_;
};

class CommandRunnerTest : public tr_test::SandboxTest {};

// Replacing LC_ALL leaves LC_ALLX and LC alone, and sets LC_ALL once.
TEST_F(CommandRunnerTest, ReplacedVariableIsMatchedByItsWholeName) {
    SavedVariable lc_all("LC_ALL"), lc_allx("LC_ALLX"), lc("LC");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LC_ALLX", "kept", 1);
    setenv("LC", "kept too", 1);
    Command command;
    command.argv = {"/usr/bin/env"};
    command.environment = {{"LC_ALL", "C"}};
    std::vector<std::string> lines = output_of(command);
    int lc_all_lines = 0;
    bool has_lc_allx = false, has_lc = false;
    for (const std::string &line : lines) {
        if (line.rfind("LC_ALL=", 0) == 0) {
            ++lc_all_lines;
            EXPECT_EQ(line, "LC_ALL=C");
        }
        has_lc_allx = has_lc_allx || line == "LC_ALLX=kept";
        has_lc = has_lc || line == "LC=kept too";
    }
    EXPECT_EQ(lc_all_lines, 1);
    EXPECT_TRUE(has_lc_allx);
    EXPECT_TRUE(has_lc);
}

// An empty PATH entry (leading, inner or trailing) is the current folder.
TEST_F(CommandRunnerTest, EmptyPathEntryIsTheCurrentFolder) {
    SavedVariable path("PATH");
    tr_test::mkdir_p("/tmp/here");
    tr_test::write_file("/tmp/here/here-tool", "#!/bin/sh\necho from here\n", 0755);
    char saved_cwd[4096];
    ASSERT_EQ(getcwd(saved_cwd, sizeof saved_cwd), saved_cwd);
    ASSERT_EQ(chdir("/tmp/here"), 0);
    const char *paths[] = {":/nonexistent", "/nonexistent::/also-not", "/nonexistent:", ""};
    for (const char *search : paths) {
        SCOPED_TRACE(std::string("PATH=") + search);
        setenv("PATH", search, 1);
        std::optional<std::string> found = taskrover::find_on_path("here-tool");
        EXPECT_EQ(found.value_or("<none>"), "./here-tool");
        Command command;
        command.argv = {"here-tool"};
        EXPECT_EQ(output_of(command), std::vector<std::string>{"from here"});
    }
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(taskrover::find_on_path("here-tool").has_value());
    ASSERT_EQ(chdir(saved_cwd), 0);
}

}  // namespace
