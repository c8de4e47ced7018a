// SPDX-License-Identifier: MIT
#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/path.h"
#include "taskrover.h"

namespace taskrover {
namespace {

using Clock = std::chrono::steady_clock;

int open_folder(const std::string &path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
}

std::string without_final_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The attempt failed because someone else holds a conflicting lock.
bool held_elsewhere(int error) { return error == EWOULDBLOCK || error == EINTR; }

// Sleeps between attempts: short at first, so an uncontended wait costs
// little, then longer, so a long wait does not spin.
class Backoff {
public:
    explicit Backoff(Clock::time_point deadline) : deadline_(deadline) {}
    // False once the deadline has passed.
    bool pause() {
        Clock::time_point now = Clock::now();
        if (now >= deadline_) return false;
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now);
        long micros = std::min<long>(delay_us_, long(left.count()));
        struct timespec ts = {micros / 1000000, (micros % 1000000) * 1000};
        ::nanosleep(&ts, nullptr);
        delay_us_ = std::min<long>(delay_us_ * 2, kLongestPauseUs);
        return true;
    }

private:
    static constexpr long kLongestPauseUs = 1000;
    Clock::time_point deadline_;
    long delay_us_ = 200;
};

// Outcome of one try without blocking.
enum class Try { kTaken, kBusy, kUnsupported };

Try try_flock(int fd, int operation) {
    if (::flock(fd, operation | LOCK_NB) == 0) return Try::kTaken;
    return held_elsewhere(errno) ? Try::kBusy : Try::kUnsupported;
}

// A lock file of the store, opened for flock alone: never a link followed,
// never a FIFO waited for, and only a regular file of the folder's owner
// (or root) that no group or other user may open, so that nobody who cannot
// write the store can hold it (in a folder that others may write, a file
// one of them made first is not used).
UniqueFd open_turn_file(int folder, const char *name) {
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return fd;
    struct stat st, dir;
    if (::fstat(fd.get(), &st) != 0 || ::fstat(folder, &dir) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & 077) != 0 || (st.st_uid != dir.st_uid && st.st_uid != 0)) {
        errno = EPERM;
        return UniqueFd();
    }
    return fd;
}

// The same, made when it is missing (mode 0600 exactly, whatever the umask
// left), where the caller may write the folder.
UniqueFd make_turn_file(int folder, const char *name) {
    UniqueFd fd = open_turn_file(folder, name);
    if (fd || errno != ENOENT) return fd;
    fd.reset(::openat(folder, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600));
    if (fd) {
        (void)::fchmod(fd.get(), 0600);
        return fd;
    }
    // Another writer made it first.
    return errno == EEXIST ? open_turn_file(folder, name) : std::move(fd);
}

// One of the two lock files through which readers and writers take turns
// (see the header); a call that cannot open it goes on without it.
class TurnFile {
public:
    TurnFile() = default;
    TurnFile(const TurnFile &) = delete;
    TurnFile &operator=(const TurnFile &) = delete;
    ~TurnFile() {
        if (held_) ::flock(fd_.get(), LOCK_UN);
    }

    // Opens the file, or makes it, once per call: a later try would find
    // what this one found.
    void open(int folder, const char *name) {
        if (tried_ != Tried::kNothing) return;
        tried_ = Tried::kOpen;
        fd_ = open_turn_file(folder, name);
    }
    void make(int folder, const char *name) {
        if (fd_ || tried_ == Tried::kMake) return;
        tried_ = Tried::kMake;
        fd_ = make_turn_file(folder, name);
    }

    // True when someone holds the file: an exclusive try of this call's own
    // is refused (one that succeeds is given back at once).
    bool held_by_others() {
        if (!fd_) return false;
        Try t = try_flock(fd_.get(), LOCK_EX);
        if (t == Try::kTaken) ::flock(fd_.get(), LOCK_UN);
        if (t == Try::kUnsupported) fd_.reset();
        return t == Try::kBusy;
    }

    // Holds the file shared until this object goes. A try refused (another
    // call testing the file at that instant) is tried again by the caller's
    // next round.
    void hold() {
        if (!fd_ || held_) return;
        Try t = try_flock(fd_.get(), LOCK_SH);
        if (t == Try::kUnsupported) fd_.reset();
        held_ = t == Try::kTaken;
    }

private:
    enum class Tried { kNothing, kOpen, kMake };
    UniqueFd fd_;
    Tried tried_ = Tried::kNothing;
    bool held_ = false;
};

}  // namespace

bool StoreLock::take(const std::string &folder, LockMode mode, std::chrono::milliseconds wait) {
    release();
    const int saved_errno = errno;
    UniqueFd store(open_folder(without_final_slash(folder)));
    if (!store) return false;
    const bool writer = mode == LockMode::kExclusive;
    const Clock::time_point start = Clock::now();
    Backoff backoff(start + wait);

    // The other kind's file, whose holders this call lets go first for a
    // while, and this kind's own, which it holds while it waits. Both are
    // given back (LOCK_UN) when this returns.
    TurnFile theirs, ours;
    theirs.open(store.get(),
                writer ? TASKROVER_READERS_WAITING_LOCK : TASKROVER_WRITERS_WAITING_LOCK);
    // A reader: whether a writer has been inside since the call began, so
    // that the writers waiting when it came have had a turn.
    bool writer_went_first = false;
    for (;;) {
        const bool deferring = Clock::now() - start < kStoreLockDeferral;
        const bool stand_back =
            deferring && (writer || !writer_went_first) && theirs.held_by_others();
        if (!stand_back) {
            Try t = try_flock(store.get(), writer ? LOCK_EX : LOCK_SH);
            if (t == Try::kTaken) break;
            if (t == Try::kUnsupported) return errno = saved_errno, true;
            // A reader refused its share was kept out by a writer.
            if (!writer) writer_went_first = true;
        } else if (!writer) {
            // Writers wait: the reader does not join the readers inside, and
            // looks whether one of the writers is in (a share refused).
            Try t = try_flock(store.get(), LOCK_SH);
            if (t == Try::kTaken) ::flock(store.get(), LOCK_UN);
            writer_went_first = t == Try::kBusy;
        }
        // Waiting: a writer says so at once, and makes both files where they
        // are missing; a reader once a writer has gone first, or once it has
        // let the writers go first long enough.
        if (writer) {
            ours.make(store.get(), TASKROVER_WRITERS_WAITING_LOCK);
            theirs.make(store.get(), TASKROVER_READERS_WAITING_LOCK);
            ours.hold();
        } else if (writer_went_first || !deferring) {
            ours.open(store.get(), TASKROVER_READERS_WAITING_LOCK);
            ours.hold();
        }
        if (!backoff.pause()) return errno = EWOULDBLOCK, false;
    }
    folder_ = std::move(store);
    errno = saved_errno;
    return true;
}

bool StoreLock::take_for_file(const std::string &file_path, LockMode mode,
                              std::chrono::milliseconds wait) {
    return take(parent_folder(file_path), mode, wait);
}

bool StoreLock::make_exclusive_now() {
    if (!folder_) return false;
    const int saved_errno = errno;
    // A refused conversion has dropped the shared lock already.
    bool exclusive = ::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0;
    if (!exclusive) release();
    errno = saved_errno;
    return exclusive;
}

void StoreLock::release() {
    if (!folder_) return;
    const int saved_errno = errno;
    ::flock(folder_.get(), LOCK_UN);
    folder_.reset();
    errno = saved_errno;
}

}  // namespace taskrover
