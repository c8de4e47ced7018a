// SPDX-License-Identifier: MIT
#include "flock_wait.h"

#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace taskrover_cli {
namespace {

void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000 * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

FlockWait flock_within(int fd, int operation, long wait_ms) {
    // Short pauses at first, so that an uncontended wait costs little; never
    // longer than 16 ms, so that a holder that keeps taking the lock again
    // (a daemon writing progress) leaves gaps that the tool can catch.
    long waited = 0, step = 1;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return FlockWait::kFailed;
        if (waited >= wait_ms) return FlockWait::kTimedOut;
        pause_ms(step);
        waited += step;
        step = step < 16 ? step * 2 : 16;
    }
    return FlockWait::kTaken;
}

}  // namespace taskrover_cli
