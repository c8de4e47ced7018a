// SPDX-License-Identifier: MIT
// The tool's own lock around every change of a task name: while it is held,
// no other taskrover adds a task to the same folder or renames one, so the
// name check and the write of the name (for an add also the choice of the
// task file's stamp, addat) are one step.
//
// It is a flock on the file ".taskrover-add.lock" in the configuration
// folder (the library lists only names containing ".xml", so the file is no
// task), and it is not the library's store lock, which the library's own
// calls take and release themselves: a flock taken twice through two open
// files of one process would wait for itself.
#pragma once

#include <string>

namespace taskrover_cli {

extern const char *const kAddLockName;  // ".taskrover-add.lock"

class AddLock {
public:
    // Waits a bounded time (about 10 seconds) for the lock; throws Failure
    // when the file cannot be opened or another adder keeps the lock.
    explicit AddLock(const std::string &folder);
    ~AddLock();
    AddLock(const AddLock &) = delete;
    AddLock &operator=(const AddLock &) = delete;

private:
    int fd_ = -1;
};

// A stamp for a new task, under the add lock: the time in milliseconds since
// 1970, moved on by one as long as a file of that name exists in folder.
unsigned long long free_addat(const std::string &folder);

// SIGINT, SIGTERM and SIGHUP noted instead of ending the tool, from the
// moment a task file is written until its add command has gone out, so
// that an interrupted add takes its file away again; SIGPIPE is ignored
// meanwhile. The dispositions of before come back when this goes out of
// scope.
class NotedSignals {
public:
    NotedSignals();
    ~NotedSignals();
    NotedSignals(const NotedSignals &) = delete;
    NotedSignals &operator=(const NotedSignals &) = delete;

    int pending() const;  // the signal noted first, or 0
    // Restores the dispositions of before and raises the pending signal, if
    // any, so the tool ends as that signal ends it (exit status 128 + N).
    void deliver();

private:
    bool restored_ = false;
    void restore();
};

}  // namespace taskrover_cli
