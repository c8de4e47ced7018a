// SPDX-License-Identifier: MIT
// send_command: one message, one write. The daemon relies on each message
// arriving whole; a single write of at most PIPE_BUF bytes is never split
// or mixed with another sender's, so nothing here locks.
#include "control/command_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/scratch_folder.h"
#include "platform/unique_handles.h"
#include "taskrover.h"

namespace taskrover {

int command_pipe_wait_ms = 10000;

namespace {

int64_t monotonic_ms() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The pipe the daemon reads, opened for writing only: without a reader the
// open fails with ENXIO instead of leaving the message in a pipe that no one
// will ever read. Nothing is created and no link is followed; what stands
// there must be a pipe of root's or ours, or a planted file or a pipe of
// another user would receive the record with its passwords.
UniqueFd open_pipe() {
    if (!scratch_folder_usable()) return UniqueFd();
    UniqueFd pipe(
        ::open(kCommandPipePath, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!pipe) {
        if (errno == ELOOP) errno = EPERM;  // a link stands there
        return pipe;
    }
    struct stat st;
    if (::fstat(pipe.get(), &st) != 0) return UniqueFd();
    if (!S_ISFIFO(st.st_mode) || !owner_is_trusted(st.st_uid)) {
        errno = EPERM;
        return UniqueFd();
    }
    return pipe;
}

// A reader that closes between the open and the write would raise SIGPIPE
// in the caller, whose process it would end. The signal is blocked for this
// thread around the write, and one raised by it is taken back before the
// caller's mask returns; a SIGPIPE that was already pending stays pending.
class SigpipeHold {
public:
    SigpipeHold() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        // sigprocmask acts on this thread alone on Linux, and unlike
        // pthread_sigmask it is in the C library of older devices.
        ::sigprocmask(SIG_BLOCK, &pipe_only, &previous_);
    }
    SigpipeHold(const SigpipeHold &) = delete;
    SigpipeHold &operator=(const SigpipeHold &) = delete;
    ~SigpipeHold() {
        int saved = errno;
        if (raised_ && !was_pending_) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const struct timespec no_wait = {0, 0};
            while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        errno = saved;
    }
    void raised() { raised_ = true; }

private:
    sigset_t previous_;
    bool was_pending_ = false;
    bool raised_ = false;
};

// Writes message in one write, waiting for room up to command_pipe_wait_ms.
// A pipe write of at most PIPE_BUF bytes without blocking either takes all
// of it or nothing (EAGAIN), so a message that times out left nothing behind.
bool write_whole(int fd, const unsigned char *message, size_t total) {
    SigpipeHold hold;
    const int64_t deadline = monotonic_ms() + command_pipe_wait_ms;
    bool room_reported = false;
    for (;;) {
        ssize_t written = ::write(fd, message, total);
        if (written == ssize_t(total)) return true;
        if (written >= 0) {
            // Cannot happen for a pipe and a message of at most PIPE_BUF
            // bytes; were it to, the rest would no longer be one unit.
            errno = EIO;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE) {
            hold.raised();
            errno = ENXIO;  // the reader went away: as good as none
            return false;
        }
        if (errno != EAGAIN) return false;
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) {
            errno = EAGAIN;
            return false;
        }
        if (room_reported) {
            // poll said writable, yet the whole message did not fit: let
            // the reader take more before asking again.
            const struct timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
        struct pollfd ready = {fd, POLLOUT, 0};
        int n = ::poll(&ready, 1, int(left));
        room_reported = n > 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

int write_command(int code, const void *payload, int length) {
    if (length < 0 || (length > 0 && !payload)) {
        errno = EINVAL;
        return -1;
    }
    if (length > kCommandPayloadMax) {
        errno = EMSGSIZE;
        return -1;
    }
    unsigned char message[PIPE_BUF];
    const size_t total = size_t(length) + kCommandHeaderSize;
    const int32_t header[2] = {int32_t(code), int32_t(length)};
    std::memcpy(message, header, sizeof header);
    if (length > 0) std::memcpy(message + kCommandHeaderSize, payload, size_t(length));

    UniqueFd pipe = open_pipe();
    if (!pipe) return -1;
    return write_whole(pipe.get(), message, total) ? 0 : -1;
}

}  // namespace taskrover

extern "C" int send_command(int code, const void *payload, int length) {
    return taskrover::guarded(-1, [&] { return taskrover::write_command(code, payload, length); });
}
