// SPDX-License-Identifier: MIT
#include "platform/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/descriptors.h"
#include "platform/unique_handles.h"

extern char **environ;

namespace taskrover {
namespace {

bool is_executable_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool names_variable(const char *entry, const std::string &name) {
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::vector<std::string> child_environment(const Command &command) {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool dropped = false;
        for (const auto &var : command.environment)
            dropped = dropped || names_variable(*e, var.first);
        for (const auto &name : command.removed_environment)
            dropped = dropped || names_variable(*e, name);
        if (!dropped) env.emplace_back(*e);
    }
    for (const auto &var : command.environment) env.push_back(var.first + "=" + var.second);
    return env;
}

std::vector<char *> pointers_to(std::vector<std::string> &texts) {
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (auto &t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// What the child needs, all prepared by the parent before the fork.
struct ChildPlan {
    int out_fd, null_fd;
    bool merge_stderr;
    const char *path;
    char *const *argv;
    char *const *envp;
    const int *inherited;
    size_t inherited_count;
    const char *working_folder;  // null: stay
};

// Everything the child does between fork and exec: only async-signal-safe
// calls, on data prepared by the parent.
[[noreturn]] void exec_child(const ChildPlan &plan) {
    // Signals were blocked across the fork: put every disposition back to
    // the default before unblocking, so that no handler of the caller's runs
    // here and the program inherits no ignored signal.
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::dup2(plan.null_fd, 0) < 0 || ::dup2(plan.out_fd, 1) < 0 ||
        ::dup2(plan.merge_stderr ? plan.out_fd : plan.null_fd, 2) < 0)
        ::_exit(127);
    // Inherited descriptors go to 3, 4, ...: each is first copied above all
    // those numbers, so that placing one cannot overwrite another.
    const int first_free = 3 + static_cast<int>(plan.inherited_count);
    int copies[16];
    if (plan.inherited_count > sizeof copies / sizeof copies[0]) ::_exit(127);
    for (size_t i = 0; i < plan.inherited_count; ++i)
        if ((copies[i] = ::fcntl(plan.inherited[i], F_DUPFD, first_free)) < 0) ::_exit(127);
    for (size_t i = 0; i < plan.inherited_count; ++i)
        if (::dup2(copies[i], 3 + static_cast<int>(i)) < 0) ::_exit(127);
    // The program gets no other descriptor of the caller's.
    close_descriptors_from(first_free);
    if (plan.working_folder && ::chdir(plan.working_folder) != 0) ::_exit(127);
    ::execve(plan.path, plan.argv, plan.envp);
    ::_exit(127);
}

// Blocks every signal for as long as it lives (the fork), so that none is
// handled in the child before its dispositions are reset.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked &) = delete;
    AllSignalsBlocked &operator=(const AllSignalsBlocked &) = delete;

private:
    sigset_t saved_;
};

}  // namespace

std::optional<std::string> find_on_path(const std::string &program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (is_executable_file(program)) return program;
        return std::nullopt;
    }
    const char *path = std::getenv("PATH");
    std::string search = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        std::string folder = search.substr(start, end - start);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<RunningCommand> RunningCommand::start(const Command &command) {
    if (command.argv.empty()) return std::nullopt;
    std::optional<std::string> path = find_on_path(command.argv[0]);
    if (!path) return std::nullopt;
    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = child_environment(command);
    std::vector<char *> argv = pointers_to(args);
    std::vector<char *> envp = pointers_to(env);

    // Every descriptor the child redirects from lies above 2, so that its
    // dup2 onto 0, 1 and 2 cannot overwrite one of them when the caller runs
    // with a standard descriptor closed.
    // The owner of the child and of its stream comes before either: from the
    // fork on, the child is reaped on every way out. The descriptors below
    // are declared after it and so closed before the wait, which lets a
    // child still writing end on SIGPIPE instead of filling the pipe.
    RunningCommand running(nullptr, -1);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(above_standard_descriptors(fds[0]));
    UniqueFd write_end(above_standard_descriptors(fds[1]));
    UniqueFd null_fd(above_standard_descriptors(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!read_end || !write_end || !null_fd) return std::nullopt;

    ChildPlan plan{write_end.get(),
                   null_fd.get(),
                   command.merge_stderr,
                   path->c_str(),
                   argv.data(),
                   envp.data(),
                   command.inherited_fds.data(),
                   command.inherited_fds.size(),
                   command.working_folder.empty() ? nullptr : command.working_folder.c_str()};
    {
        AllSignalsBlocked blocked;
        running.pid_ = ::fork();
        if (running.pid_ == 0) exec_child(plan);
    }
    if (running.pid_ < 0) return std::nullopt;
    write_end.reset();
    running.output_ = ::fdopen(read_end.get(), "r");
    if (!running.output_) return std::nullopt;
    read_end.release();
    return std::optional<RunningCommand>(std::move(running));
}

RunningCommand::RunningCommand(RunningCommand &&other) noexcept
    : output_(std::exchange(other.output_, nullptr)), pid_(std::exchange(other.pid_, -1)) {}

RunningCommand::~RunningCommand() { finish(); }

int RunningCommand::finish() {
    if (output_) {
        // Closing the stream first lets a child still writing end on SIGPIPE
        // instead of keeping the caller waiting.
        (void)std::fclose(std::exchange(output_, nullptr));
    }
    int status = -1;
    if (pid_ > 0) {
        pid_t pid = std::exchange(pid_, -1);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return status;
}

}  // namespace taskrover
