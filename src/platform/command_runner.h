// SPDX-License-Identifier: MIT
// The one way the library runs an outside program (wget, nmblookup): as an
// argument vector, never through a shell, so that no byte of a URL or host
// name can act as shell syntax. Its output is read through a stdio stream,
// line by line with fgetline().
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_handles.h"

namespace taskrover {

struct Command {
    // argv[0] is looked up on PATH unless it holds a '/'.
    std::vector<std::string> argv;
    // Variables set (or replaced) in the child's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard error joined to standard output (as "2>&1"); otherwise the
    // child's standard error goes to /dev/null, since the library prints
    // nothing of its own.
    bool merge_stderr = false;
    // Variables removed from the child's environment.
    std::vector<std::string> removed_environment = {};
    // Descriptors the program inherits, as 3, 4, ... in this order (the
    // caller's own stay open in the caller; all others are closed); at most
    // 15.
    std::vector<int> inherited_fds = {};
    // The program's working folder; empty: the caller's.
    std::string working_folder = {};
};

// A started program whose standard output is readable through output().
// The destructor closes the stream and reaps the child, so that no zombie
// is left on any path. The program starts with every signal at its default
// action and none blocked: a caller's handlers, ignored signals and mask do
// not reach it (see child_process.h). It runs under a watcher process of
// the library's own (see watched_program.h), which is its parent: its exit
// status reaches finish() whatever the caller's SIGCHLD disposition, and no
// wait of the caller's takes it.
class RunningCommand {
public:
    // Starts the program; nullopt when it cannot be started (not found,
    // no pipe, no fork, too many inherited descriptors).
    static std::optional<RunningCommand> start(const Command &command);

    RunningCommand(RunningCommand &&other) noexcept;
    RunningCommand &operator=(RunningCommand &&other) = delete;
    RunningCommand(const RunningCommand &) = delete;
    ~RunningCommand();

    std::FILE *output() const { return output_; }
    // Closes the stream, waits for the child and returns its wait status
    // (exit status 127 when it could not be executed; see
    // wait_watched_program()).
    int finish();

private:
    RunningCommand(std::FILE *output, pid_t pid) : output_(output), pid_(pid) {}
    std::FILE *output_ = nullptr;
    // The watcher, and the pipe through which it hands on the status.
    pid_t pid_ = -1;
    UniqueFd status_;
};

// The full path of program as execvp would find it on PATH, or nullopt.
std::optional<std::string> find_on_path(const std::string &program);

}  // namespace taskrover
