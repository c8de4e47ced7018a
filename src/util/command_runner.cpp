/*
 * Runs a program directly, without a shell, and gives the caller its output as a stdio stream.
 * RunningCommand::start finds the executable and builds the argument and environment arrays before
 * fork, so that the child only has to redirect descriptors and call execve. The parent keeps the
 * pipe's read end and the process id; finish, which the destructor also calls, closes the one and
 * waits for the other.
 */
#include "util/command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/descriptors.h"
#include "util/unique_handles.h"

extern char **environ;

namespace taskrover {
namespace {

bool is_executable_file(const std::string &path) {
    struct stat st;
    // Directories can pass the X_OK test too, hence the check for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The '=' must follow the name directly: overriding LANG drops the inherited LANG=C but keeps
// LANGUAGE=en.
std::vector<std::string> child_environment(const Command &command) {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const auto &var : command.environment) {
            size_t n = var.first.size();
            replaced = replaced || (std::strncmp(*e, var.first.c_str(), n) == 0 && (*e)[n] == '=');
        }
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto &var : command.environment) env.push_back(var.first + "=" + var.second);
    return env;
}

// The pointers lead into texts, which must stay alive and unchanged until execve; the final null
// ends the array.
std::vector<char *> pointers_to(std::vector<std::string> &texts) {
    std::vector<char *> out;
    out.reserve(texts.size() + 1);
    for (auto &t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Everything the child does between fork and exec: only calls that are safe
// there, on data prepared by the parent.
[[noreturn]] void exec_child(int out_fd, int null_fd, bool merge_stderr, const char *path,
                             char *const argv[], char *const envp[]) {
    // The copies made by dup2 lack close-on-exec, so they survive execve.
    if (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(merge_stderr ? out_fd : null_fd, 2) < 0)
        ::_exit(127);
    // The program gets no descriptor of the caller's beyond 0, 1 and 2.
    close_descriptors_from(3);
    ::execve(path, argv, envp);
    ::_exit(127);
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
    // With <= an empty last entry counts too: "/bin:" has size 5, and the pass at start 5 searches
    // the current folder.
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
    // argv[0] stays as the caller wrote it; only execve's path is the resolved one.
    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = child_environment(command);
    std::vector<char *> argv = pointers_to(args);
    std::vector<char *> envp = pointers_to(env);

    // Every descriptor the child redirects from lies above 2, so that its
    // dup2 onto 0, 1 and 2 cannot overwrite one of them when the caller runs
    // with a standard descriptor closed.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(above_standard_descriptors(fds[0]));
    UniqueFd write_end(above_standard_descriptors(fds[1]));
    UniqueFd null_fd(above_standard_descriptors(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!read_end || !write_end || !null_fd) return std::nullopt;

    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0)
        exec_child(write_end.get(), null_fd.get(), command.merge_stderr, path->c_str(),
                   argv.data(), envp.data());
    // While the parent held a write end, its reads would never reach end of file.
    write_end.reset();
    std::FILE *stream = ::fdopen(read_end.get(), "r");
    if (!stream) {
        // Closed before the wait, or a child blocked on a full pipe would never exit.
        read_end.reset();
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    // The stream owns the descriptor from here on.
    read_end.release();
    return RunningCommand(stream, pid);
}

// The null stream and -1 left behind make finish do nothing on the moved-from object.
RunningCommand::RunningCommand(RunningCommand &&other) noexcept
    : output_(std::exchange(other.output_, nullptr)), pid_(std::exchange(other.pid_, -1)) {}

RunningCommand::~RunningCommand() { finish(); }

// Returns the raw waitpid status, to be read with WIFEXITED and WEXITSTATUS, or -1 when no child
// is left to wait for, as on a second call.
int RunningCommand::finish() {
    if (output_) {
        // Closing the stream first lets a child still writing end on SIGPIPE
        // instead of keeping the caller waiting.
        std::fclose(std::exchange(output_, nullptr));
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
