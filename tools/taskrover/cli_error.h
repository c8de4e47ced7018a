// SPDX-License-Identifier: MIT
// The ways a command of the tool can go wrong, and the exit status of each.
// The message is one line, shown after "taskrover: ".
#pragma once

#include <stdexcept>
#include <string>

namespace taskrover_cli {

constexpr int kExitFailure = 1;     // refused, failed, or (test) not reachable
constexpr int kExitUsage = 2;       // a command line the tool cannot act on
constexpr int kExitBadSource = 3;   // test: the source cannot be right as written
constexpr int kExitCannotTest = 4;  // test: a program or privilege the test needs is missing
constexpr int kExitNotMarked =
    5;                           // stop, remove: the scheduler was told; the file keeps its status
constexpr int kExitNotTold = 6;  // stop, remove: the file is marked; the scheduler was not told
// test: the source did not answer in time (the test's own time-out, or --timeout)
constexpr int kExitTimedOut = 7;

// The failure of a call that waited for the store lock in vain.
inline constexpr const char kStoreBusyMessage[] =
    "the task store is busy (its lock was not granted in time); try again";

class CommandError : public std::runtime_error {
public:
    CommandError(int exit_status, const std::string &message, std::string task = "")
        : std::runtime_error(message), exit_status_(exit_status), task_(std::move(task)) {}
    int exit_status() const { return exit_status_; }
    // The task the error is about, as the command line named it (or its
    // file), or an empty text.
    const std::string &task() const { return task_; }

private:
    int exit_status_;
    std::string task_;
};

struct UsageError : CommandError {
    explicit UsageError(const std::string &message) : CommandError(kExitUsage, message) {}
};

struct Failure : CommandError {
    explicit Failure(const std::string &message) : CommandError(kExitFailure, message) {}
};

}  // namespace taskrover_cli
