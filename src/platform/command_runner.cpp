// SPDX-License-Identifier: MIT
#include "platform/command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/child_process.h"
#include "platform/unique_handles.h"
#include "platform/watched_program.h"

// Runs an outside program and hands its output back as a stdio stream. start() finds the program,
// builds its environment and the pointer arrays before a child exists, then makes a pipe and
// launches it under a watcher. The pid, the stream and the status pipe stay together in one
// RunningCommand; finish(), called directly or by the destructor, closes the stream and then
// waits.
extern char **environ;

namespace taskrover {
namespace {

bool is_executable_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The '=' test keeps a longer name from matching: for name PATH, the entry PATHEXT=x passes
// strncmp but has 'E' at index 4.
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
    // Added last, so a variable that is also in removed_environment still ends up set.
    for (const auto &var : command.environment) env.push_back(var.first + "=" + var.second);
    return env;
}

// The pointers lead into texts, which must outlive the result and stay unchanged; the closing null
// is the end mark execve needs.
std::vector<char *> pointers_to(std::vector<std::string> &texts) {
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (auto &t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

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
    // The <= lets an empty last element count: for "/bin:" (size 5) the second round starts at 5,
    // tries the current folder, and start = 6 ends the loop.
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

    // The owner of the child and of its stream comes before either: from the
    // start on, the child is reaped on every way out. The descriptors below
    // are declared after it and so closed before the wait, which lets a
    // child still writing end on SIGPIPE instead of filling the pipe.
    RunningCommand running(nullptr, -1);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) return std::nullopt;

    ChildLayout layout;
    layout.standard[0] = null_fd.get();
    layout.standard[1] = write_end.get();
    layout.standard[2] = command.merge_stderr ? write_end.get() : null_fd.get();
    layout.inherited = command.inherited_fds.data();
    layout.inherited_count = command.inherited_fds.size();
    layout.working_folder =
        command.working_folder.empty() ? nullptr : command.working_folder.c_str();
    running.pid_ =
        start_watched_program(layout, {path->c_str(), argv.data(), envp.data()}, &running.status_);
    if (running.pid_ < 0) return std::nullopt;
    // While the caller kept this end open, a reader of the pipe would never meet the end of the
    // output.
    write_end.reset();
    running.output_ = ::fdopen(read_end.get(), "r");
    if (!running.output_) return std::nullopt;
    // The stream owns the descriptor from here on, and read_end would close it a second time;
    // after a failed fdopen, read_end still has to close it.
    read_end.release();
    return std::optional<RunningCommand>(std::move(running));
}

// Leaves other with no stream and a pid of -1, so that its destructor neither closes nor waits.
RunningCommand::RunningCommand(RunningCommand &&other) noexcept
    : output_(std::exchange(other.output_, nullptr)),
      pid_(std::exchange(other.pid_, -1)),
      status_(std::move(other.status_)) {}

RunningCommand::~RunningCommand() { finish(); }

int RunningCommand::finish() {
    if (output_) {
        // Closing the stream first lets a child still writing end on SIGPIPE
        // instead of keeping the caller waiting.
        (void)std::fclose(std::exchange(output_, nullptr));
    }
    // Stays -1 when there is no child or an earlier call has reaped it: the exchange below clears
    // pid_, so the destructor may follow an explicit finish().
    int status = -1;
    if (pid_ > 0) status = wait_watched_program(std::exchange(pid_, -1), std::move(status_));
    return status;
}

}  // namespace taskrover
