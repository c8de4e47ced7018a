// SPDX-License-Identifier: MIT
#include "pipe_room.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "store_location.h"

namespace taskrover_cli {
namespace {

constexpr long kWaitMilliseconds = 10 * 1000;

long long monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The noted signals blocked while this lives, so that one arriving between
// a look at what is noted and the wait is not lost: the wait lets them in.
class BlockedInterrupts {
public:
    BlockedInterrupts() {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, s);
        sigprocmask(SIG_BLOCK, &interrupts, &previous_);
        wait_mask_ = previous_;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&wait_mask_, s);
    }
    ~BlockedInterrupts() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedInterrupts(const BlockedInterrupts &) = delete;
    BlockedInterrupts &operator=(const BlockedInterrupts &) = delete;
    const sigset_t *wait_mask() const { return &wait_mask_; }

private:
    sigset_t previous_, wait_mask_;
};

class WriteEnd {
public:
    // Never created, no link followed, no blocking on a pipe without reader.
    WriteEnd()
        : fd_(open(kSchedulerPipe, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)) {}
    ~WriteEnd() {
        if (fd_ >= 0) close(fd_);
    }
    WriteEnd(const WriteEnd &) = delete;
    WriteEnd &operator=(const WriteEnd &) = delete;
    // A pipe, open for writing: something to wait on.
    bool usable() const {
        struct stat st;
        return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

PipeRoom wait_for_pipe_room(const NotedSignals &signals) {
    BlockedInterrupts blocked;
    if (signals.pending()) return PipeRoom::kInterrupted;
    WriteEnd pipe;
    if (!pipe.usable()) return PipeRoom::kRoom;
    const long long deadline = monotonic_ms() + kWaitMilliseconds;
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left <= 0) return PipeRoom::kFull;
        struct timespec wait = {static_cast<time_t>(left / 1000),
                                static_cast<long>(left % 1000) * 1000000};
        struct pollfd room = {pipe.fd(), POLLOUT, 0};
        int ready = ppoll(&room, 1, &wait, blocked.wait_mask());
        if (ready < 0 && errno != EINTR) return PipeRoom::kRoom;  // the send will say
        if (signals.pending()) return PipeRoom::kInterrupted;
        // Room, or no reader left (POLLERR): the send tells which.
        if (ready > 0) return PipeRoom::kRoom;
    }
}

}  // namespace taskrover_cli
