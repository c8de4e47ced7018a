// SPDX-License-Identifier: MIT
// The taskrover tool started by a test as a user starts it: a process of its
// own, its output and exit status read back, against the test disk's store
// (/mnt/HD_a4) and the command pipe in /tmp/taskrover, inside the sandbox.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "taskrover.h"

extern char **environ;

namespace tr_test {

inline const std::string kStore = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER;
inline const std::string kPipe = TASKROVER_COMMAND_PIPE;

inline std::string tool_path() {
    const char *build = std::getenv("TASKROVER_BUILD_DIR");
    return std::string(build ? build : ".") + "/tools/taskrover/taskrover";
}

inline constexpr int kLittleMs = 20;
inline void sleep_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(kLittleMs)); }

// ------------------------------------------------------------ running the tool

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// One run of the tool, started at once, collected by finish().
class ToolRun {
public:
    // With open_files >= 0 the tool may open descriptors below that number
    // only (RLIMIT_NOFILE), and starts with none open but 0, 1 and 2. With
    // stdout_fd >= 0 that is its standard output (a terminal, say; out then
    // stays empty). program: another of the project's programs instead.
    ToolRun(const std::vector<std::string> &args,
            const std::map<std::string, std::string> &env = {}, int stdin_fd = -1, uid_t as_uid = 0,
            int open_files = -1, int stdout_fd = -1, const std::string &program = "") {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
        std::vector<std::string> argv_text =
            tr_test::program_command(program.empty() ? tool_path() : program);
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            std::string key = entry.substr(0, entry.find('='));
            if (key != "TASKROVER_SRC_PASSWORD" && key != "TASKROVER_DST_PASSWORD" &&
                env.count(key) == 0)
                env_text.push_back(entry);
        }
        for (const auto &kv : env) env_text.push_back(kv.first + "=" + kv.second);
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(stdout_fd >= 0 ? stdout_fd : out[1], 1);
            dup2(err[1], 2);
            if (as_uid != 0 && (setgid(as_uid) != 0 || setuid(as_uid) != 0)) _exit(126);
            if (open_files >= 0) {
                for (int fd = 3; fd < 4096; ++fd) close(fd);
                struct rlimit limit = {rlim_t(open_files), rlim_t(open_files)};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
            }
            std::vector<char *> argv, envp;
            for (auto &a : argv_text) argv.push_back(&a[0]);
            for (auto &e : env_text) envp.push_back(&e[0]);
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ToolRun() {
        if (pid_ > 0) {  // a test that gave up on it: end it, then collect it
            kill(pid_, SIGTERM);
            finish();
        }
    }

    pid_t pid() const { return pid_; }

    // Reads standard error until it holds text (the prompt, say); fails the
    // test, saying what came instead, when it does not within kLimitMs.
    bool wait_for_stderr(const std::string &text) { return wait_for(err_, outcome_.err, text); }
    bool wait_for_stdout(const std::string &text) { return wait_for(out_, outcome_.out, text); }

    // Collects the output until both streams end, then the exit status. With
    // max_ms it stops reading after max_ms (processes left behind may hold
    // the streams open); without, a tool still writing after kLimitMs fails
    // the test and is killed. A tool that has not ended kLimitMs after its
    // streams did is killed too, and fails the test.
    Outcome finish(int max_ms = -1) {
        bool out_open = true, err_open = true;
        const bool caller_bound = max_ms >= 0;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(caller_bound ? max_ms : kLimitMs);
        while (out_open || err_open) {
            int left = ms_until(deadline);
            if (left <= 0) {
                if (!caller_bound)
                    ADD_FAILURE() << "the tool's output did not end within " << kLimitMs / 1000
                                  << " s; stdout: " << outcome_.out << "; stderr: " << outcome_.err;
                break;
            }
            struct pollfd fds[2] = {{out_open ? out_ : -1, POLLIN, 0},
                                    {err_open ? err_ : -1, POLLIN, 0}};
            int ready = poll(fds, 2, left);
            if (ready < 0 && errno != EINTR) break;
            if (ready <= 0) continue;
            if (out_open && fds[0].revents) out_open = read_some(out_, outcome_.out);
            if (err_open && fds[1].revents) err_open = read_some(err_, outcome_.err);
        }
        close(out_);
        close(err_);
        int status = 0;
        const auto exit_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        pid_t reaped;
        while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 || (reaped < 0 && errno == EINTR)) {
            if (ms_until(exit_deadline) <= 0) {
                ADD_FAILURE() << "the tool did not end within " << kLimitMs / 1000 << " s: killed";
                kill(pid_, SIGKILL);
                while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            usleep(5000);
        }
        outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return outcome_;
    }

private:
    // Far longer than any run of the tool takes, however slow the machine
    // (valgrind, an emulator): only a fault reaches it.
    static constexpr int kLimitMs = 120 * 1000;

    static int ms_until(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        return left > 0 ? int(left) : 0;
    }
    static bool read_some(int fd, std::string &into) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) into.append(buf, size_t(n));
        return n > 0 || (n < 0 && errno == EINTR);
    }
    bool wait_for(int fd, std::string &into, const std::string &text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (into.find(text) == std::string::npos) {
            int left = ms_until(deadline);
            struct pollfd ready = {fd, POLLIN, 0};
            int n = left > 0 ? poll(&ready, 1, left) : 0;
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ADD_FAILURE() << "the tool did not print \"" << text << "\" within "
                              << kLimitMs / 1000 << " s; it printed: " << into;
                return false;
            }
            if (!read_some(fd, into)) {
                ADD_FAILURE() << "the tool closed its output before printing \"" << text
                              << "\"; it printed: " << into;
                return false;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    Outcome outcome_;
};

inline Outcome run_tool(const std::vector<std::string> &args,
                        const std::map<std::string, std::string> &env = {}) {
    return ToolRun(args, env).finish();
}

// The task files of the store (the tool's add lock is no task).
inline std::vector<std::string> task_files(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &name : list_dir(dir))
        if (name.find(".xml") != std::string::npos) out.push_back(name);
    return out;
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether the process ended within the bound (it is not collected).
inline bool ends_within(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        siginfo_t info = {};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        sleep_a_little();
    }
    return false;
}

}  // namespace tr_test
