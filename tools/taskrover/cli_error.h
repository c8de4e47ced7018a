// The two ways a command of the tool can go wrong, and the exit status of
// each: a command line the tool cannot act on (2), and an action that was
// refused or failed (1). The message is one line, shown after "taskrover: ".
#pragma once

#include <stdexcept>
#include <string>

namespace taskrover_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class CommandError : public std::runtime_error {
public:
    CommandError(int exit_status, const std::string &message)
        : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

private:
    int exit_status_;
};

struct UsageError : CommandError {
    explicit UsageError(const std::string &message) : CommandError(kExitUsage, message) {}
};

struct Failure : CommandError {
    explicit Failure(const std::string &message) : CommandError(kExitFailure, message) {}
};

// Text from the command line or from a task file, made safe to show on one
// line of a terminal: control characters become '?'.
std::string printable(const std::string &text);

}  // namespace taskrover_cli
