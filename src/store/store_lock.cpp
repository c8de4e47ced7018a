// SPDX-License-Identifier: MIT
#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/path.h"

namespace taskrover {
namespace {

using Clock = std::chrono::steady_clock;

// How long a reader lets announced writers go first: longer than a writer
// takes (a few ms), short against the whole wait.
constexpr std::chrono::milliseconds kReaderDeferral{250};

int open_folder(const std::string &path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
}

std::string without_final_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool same_inode(int a, int b) {
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The attempt failed because someone else holds a conflicting lock.
bool held_elsewhere(int error) { return error == EWOULDBLOCK || error == EINTR; }

// Sleeps between attempts: short at first, so an uncontended wait costs
// little, then longer, so a long wait does not spin.
class Backoff {
public:
    explicit Backoff(std::chrono::milliseconds wait)
        : start_(Clock::now()), deadline_(start_ + wait) {}
    // True once a reader has deferred to writers long enough.
    bool waited_long() const { return Clock::now() - start_ > kReaderDeferral; }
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
    static constexpr long kLongestPauseUs = 5000;
    Clock::time_point start_;
    Clock::time_point deadline_;
    long delay_us_ = 200;
};

// Outcome of one try without blocking.
enum class Try { kTaken, kBusy, kUnsupported };

Try try_flock(int fd, int operation) {
    if (::flock(fd, operation | LOCK_NB) == 0) return Try::kTaken;
    return held_elsewhere(errno) ? Try::kBusy : Try::kUnsupported;
}

}  // namespace

bool StoreLock::take(const std::string &folder, LockMode mode, std::chrono::milliseconds wait) {
    folder_.reset();
    const std::string path = without_final_slash(folder);
    UniqueFd store(open_folder(path));
    if (!store) return false;
    // The folder above serves as the writers' announcement. Without one that
    // can be opened (or when it is the store itself, "/"), readers and
    // writers simply compete for the store lock.
    UniqueFd turnstile(open_folder(parent_folder(path)));
    if (turnstile && same_inode(turnstile.get(), store.get())) turnstile.reset();

    Backoff backoff(wait);
    if (mode == LockMode::kExclusive) {
        // Held only while this writer waits: once it has the store, the next
        // writer may announce itself.
        while (turnstile) {
            Try t = try_flock(turnstile.get(), LOCK_EX);
            if (t == Try::kTaken) break;
            if (t == Try::kUnsupported)
                turnstile.reset();
            else if (!backoff.pause())
                return errno = EWOULDBLOCK, false;
        }
        for (;;) {
            Try t = try_flock(store.get(), LOCK_EX);
            if (t == Try::kTaken) break;
            if (t == Try::kUnsupported) return true;
            if (!backoff.pause()) return errno = EWOULDBLOCK, false;
        }
    } else {
        // A reader that has deferred to waiting writers for a while keeps
        // the announcement lock shared while it waits for the store: no new
        // writer can announce itself, the one at work finishes, and the
        // reader gets in. So a steady stream of writers cannot keep readers
        // out either. (The announcement lock goes with its descriptor when
        // this returns.)
        bool announced = false;
        for (;;) {
            if (turnstile && !announced) {
                Try t = try_flock(turnstile.get(), LOCK_SH);
                if (t == Try::kUnsupported) turnstile.reset();
                if (t == Try::kBusy) {
                    if (!backoff.pause()) return errno = EWOULDBLOCK, false;
                    continue;
                }
                announced = t == Try::kTaken;
            }
            Try t = try_flock(store.get(), LOCK_SH);
            if (t == Try::kTaken) break;
            if (t == Try::kUnsupported) return true;
            if (announced && !backoff.waited_long()) {
                ::flock(turnstile.get(), LOCK_UN);
                announced = false;
            }
            if (!backoff.pause()) return errno = EWOULDBLOCK, false;
        }
    }
    folder_ = std::move(store);
    return true;
}

bool StoreLock::take_for_file(const std::string &file_path, LockMode mode,
                              std::chrono::milliseconds wait) {
    return take(parent_folder(file_path), mode, wait);
}

}  // namespace taskrover
