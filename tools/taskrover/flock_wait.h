// SPDX-License-Identifier: MIT
// A flock within a bound. flock itself waits for ever or not at all; the
// tool's locks (its add lock, the store lock it takes for prune and its
// own listings) try again, a little longer apart each time, until the bound.
#pragma once

namespace taskrover_cli {

enum class FlockWait {
    kTaken,     // the lock is held through fd
    kTimedOut,  // another holder kept it for the whole wait
    kFailed,    // flock refused it (errno says why: a file system without flock, say)
};

// operation is LOCK_SH or LOCK_EX.
FlockWait flock_within(int fd, int operation, long wait_ms);

}  // namespace taskrover_cli
