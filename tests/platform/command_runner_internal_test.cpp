// SPDX-License-Identifier: MIT
// The command runner seen from the child it starts: a replaced variable is
// that one variable only, PATH is searched as execvp searches it, the
// descriptors land where they should whatever numbers the caller's are, and
// the program's exit status reaches the caller whatever its SIGCHLD
// disposition.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform/command_runner.h"
#include "platform/descriptors.h"
#include "platform/watched_program.h"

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

// Wherever the caller's own descriptors lie (a daemon with 0 to 2 closed has
// its pipes there, a caller with only 0 to 2 open has them from 3 on), the
// program gets its input from /dev/null, its output and errors on the pipe,
// the inherited descriptor as 3 and nothing else.
TEST_F(CommandRunnerTest, DescriptorsLandInPlaceWhereverTheCallersLie) {
    tr_test::mkdir_p("/tmp/here");
    tr_test::write_file("/tmp/here/three", "from 3\n");
    struct Case {
        const char *what;
        void (*prepare)();
    };
    const Case cases[] = {
        {"as usual", [] {}},
        {"only 0 to 2 open", [] { taskrover::close_descriptors_from(3); }},
        {"0 to 2 closed",
         [] {
             for (int fd = 0; fd < 3; ++fd) close(fd);
         }},
    };
    // ls runs alone, not in a pipeline: the shell would hold a pipeline's
    // pipe open while ls looks at its descriptors.
    const std::vector<std::string> expected{"from 3", "err", "in:", "/tmp/here",
                                            "0",      "1",   "2",   "3"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int status = tr_test::run_in_child([&] {
            c.prepare();
            int three = open("/tmp/here/three", O_RDONLY | O_CLOEXEC);
            Command command;
            command.argv = {"/bin/sh", "-c",
                            "cat <&3; echo err >&2; echo \"in:$(cat)\"; pwd; "
                            "ls /proc/$$/fd"};
            command.merge_stderr = true;
            command.inherited_fds = {three};
            command.working_folder = "/tmp/here";
            std::optional<RunningCommand> running = RunningCommand::start(command);
            close(three);
            if (!running) return 10;
            std::vector<std::string> lines;
            char buf[256];
            while (std::fgets(buf, sizeof buf, running->output())) {
                std::string line(buf);
                if (!line.empty() && line.back() == '\n') line.pop_back();
                lines.push_back(line);
            }
            if (running->finish() != 0) return 11;
            return lines == expected ? 0 : 12;
        });
        EXPECT_EQ(status, 0);
    }
}

// Programs with the wait status each must end with, as finish() gives it.
struct Program {
    const char *what;
    std::vector<std::string> argv;
    bool (*expected)(int status);
};

std::vector<Program> programs_and_their_ends() {
    tr_test::mkdir_p("/tmp/here");
    // Executable, but exec fails: its interpreter is missing.
    tr_test::write_file("/tmp/here/broken", "#!/nonexistent/interpreter\n", 0755);
    return {
        {"exit 7",
         {"/bin/sh", "-c", "exit 7"},
         [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 7; }},
        {"exit 0 after output",
         {"/bin/sh", "-c", "echo out; exit 0"},
         [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
        {"killed by SIGTERM",
         {"/bin/sh", "-c", "kill -TERM $$"},
         [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }},
        // Under valgrind its launcher, which takes the exec's place, ends
        // with 126 instead.
        {"not executable",
         {"/tmp/here/broken"},
         [](int s) {
             return WIFEXITED(s) && WEXITSTATUS(s) == (tr_test::under_valgrind() ? 126 : 127);
         }},
    };
}

// Runs each program, reads its output to the end and checks its end; the
// number of programs that ended otherwise, or -1 when one did not start.
int wrong_ends(const std::vector<Program> &programs) {
    int wrong = 0;
    for (const Program &p : programs) {
        Command command;
        command.argv = p.argv;
        std::optional<RunningCommand> running = RunningCommand::start(command);
        if (!running) return -1;
        char buf[64];
        while (std::fgets(buf, sizeof buf, running->output())) {
        }
        int wait_status = running->finish();
        if (!p.expected(wait_status)) {
            std::fprintf(stderr, "%s: wait status %d\n", p.what, wait_status);
            ++wrong;
        }
    }
    return wrong;
}

// The pid of the parent of a program started by the runner.
pid_t parent_of_program() {
    Command command;
    command.argv = {"/bin/sh", "-c", "echo $PPID"};
    std::optional<RunningCommand> running = RunningCommand::start(command);
    if (!running) return -1;
    char buf[64] = "";
    pid_t parent = std::fgets(buf, sizeof buf, running->output()) ? std::atoi(buf) : -1;
    running->finish();
    return parent;
}

// A caller that ignores SIGCHLD, or sets SA_NOCLDWAIT, has its children
// reaped by the kernel unseen; one of its threads may reap every child it
// can. The program's exit status, or the signal that ended it, still reaches
// finish(), and the caller's disposition is left as it was.
TEST_F(CommandRunnerTest, ExitStatusReachesTheCallerWhateverItsSigchld) {
    const std::vector<Program> programs = programs_and_their_ends();
    struct Disposition {
        const char *what;
        void (*set)();
        bool reaper;
    };
    const Disposition dispositions[] = {
        {"SIGCHLD ignored", [] { signal(SIGCHLD, SIG_IGN); }, false},
        {"SA_NOCLDWAIT",
         [] {
             struct sigaction action {};
             action.sa_handler = SIG_DFL;
             action.sa_flags = SA_NOCLDWAIT;
             sigaction(SIGCHLD, &action, nullptr);
         },
         false},
        {"a thread reaps every child", [] {}, true},
    };
    const int rounds = tr_test::scaled(20, 2);
    for (const Disposition &d : dispositions) {
        SCOPED_TRACE(d.what);
        int status = tr_test::run_in_child([&] {
            d.set();
            struct sigaction before;
            sigaction(SIGCHLD, nullptr, &before);
            std::atomic<bool> stop{false};
            std::thread reaper;
            if (d.reaper)
                reaper = std::thread([&] {
                    for (; !stop; usleep(100)) waitpid(-1, nullptr, WNOHANG);
                });
            int wrong = 0;
            for (int round = 0; round < rounds; ++round) {
                int round_wrong = wrong_ends(programs);
                if (round_wrong < 0) return 10;
                wrong += round_wrong;
            }
            stop = true;
            if (reaper.joinable()) reaper.join();
            struct sigaction after;
            sigaction(SIGCHLD, nullptr, &after);
            if (after.sa_handler != before.sa_handler || after.sa_flags != before.sa_flags)
                return 11;
            return wrong == 0 ? 0 : 12;
        });
        EXPECT_EQ(status, 0);
    }
}

// In the library's test helper every program is its own child: no watcher
// stands between them (a caller's process keeps it). The helper's SIGCHLD
// is put back to the default first, so even a helper started with SIGCHLD
// ignored gets every status.
TEST_F(CommandRunnerTest, ProgramsOfTheHelperAreItsOwnChildren) {
    const std::vector<Program> programs = programs_and_their_ends();
    int status = tr_test::run_in_child([&] {
        // A caller's process: the watcher is the program's parent.
        pid_t parent = parent_of_program();
        if (parent <= 0 || parent == getpid()) return 10;
        signal(SIGCHLD, SIG_IGN);
        taskrover::watch_programs_directly();
        if (parent_of_program() != getpid()) return 11;
        return wrong_ends(programs) == 0 ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

// Other threads of the caller take C library locks all the time, and the
// caller has fork handlers of its own: every command still starts, says what
// it says and ends with its own status, since nothing runs between the
// child's creation and the exec but system calls, and no fork handler of the
// caller's runs in the child.
TEST_F(CommandRunnerTest, CommandsEndWhileOtherThreadsHoldLibraryLocks) {
    const int per_thread = tr_test::scaled(100, 4);
    int status = tr_test::run_in_child([per_thread] {
        pthread_atfork(nullptr, nullptr, [] { close(creat("/tmp/fork-handler-ran", 0644)); });
        std::atomic<bool> stop{false};
        std::vector<std::thread> lockers;
        lockers.emplace_back([&] {
            for (unsigned n = 0; !stop;) free(malloc(1000 + (++n & 0xfff)));
        });
        lockers.emplace_back([&] {
            while (!stop) {
                FILE *f = fopen("/proc/self/stat", "re");
                if (f) (void)fclose(f);
            }
        });
        std::atomic<int> wrong{0};
        std::vector<std::thread> runners;
        for (int t = 0; t < 3; ++t)
            runners.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    Command command;
                    command.argv = {"/bin/sh", "-c", "echo $0; exit 3", std::to_string(t)};
                    std::optional<RunningCommand> running = RunningCommand::start(command);
                    char line[16] = "";
                    if (!running || !std::fgets(line, sizeof line, running->output()) ||
                        line != std::to_string(t) + "\n") {
                        ++wrong;
                        continue;
                    }
                    int wait_status = running->finish();
                    wrong += !(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 3);
                }
            });
        for (std::thread &r : runners) r.join();
        stop = true;
        for (std::thread &l : lockers) l.join();
        return wrong == 0 ? 0 : 10;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(tr_test::exists("/tmp/fork-handler-ran"));
}

}  // namespace
