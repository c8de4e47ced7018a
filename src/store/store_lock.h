// SPDX-License-Identifier: MIT
// The store lock: one flock on the configuration folder itself, so that
// every program using the store (the web back end, the scheduler daemon,
// scripts through the tool) sees each task file either before or after a
// change, never a change undone by another writer, and lists every task
// that is there throughout. The folder is opened read-only, so the lock
// works on a disk mounted read-only and for a caller who may only read.
//
// Writers hold it exclusively from the read of a task file to the rename of
// its new content; readers of the folder hold it shared. Waiting is bounded
// (flock itself has no time-out), and a waiting writer first announces
// itself with an exclusive flock on the folder above, which readers test
// before they take their shared lock: a steady stream of listings then
// drains instead of keeping the writer out. A reader defers so for a quarter
// of a second only; then it holds that announcement lock shared itself
// until it gets in, so that a steady stream of writers cannot keep readers
// out either.
#pragma once

#include <chrono>
#include <string>

#include "platform/unique_handles.h"

namespace taskrover {

enum class LockMode { kShared, kExclusive };

// How long a call waits for the store lock before it gives up with its
// failure value and errno EWOULDBLOCK.
constexpr std::chrono::milliseconds kStoreLockWait{3000};

class StoreLock {
public:
    StoreLock() = default;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // Takes the lock of folder (a path with or without its final '/').
    // False when the folder cannot be opened (errno from open: ENOENT for a
    // missing folder) or the wait ran out (errno EWOULDBLOCK). A file
    // system without flock gives true without a lock, as before locking.
    bool take(const std::string &folder, LockMode mode,
              std::chrono::milliseconds wait = kStoreLockWait);

    // The lock of the folder a file lies in.
    bool take_for_file(const std::string &file_path, LockMode mode,
                       std::chrono::milliseconds wait = kStoreLockWait);

private:
    UniqueFd folder_;
};

}  // namespace taskrover
