// SPDX-License-Identifier: MIT
#include "add_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "flock_wait.h"
#include "store_location.h"
#include "text_output.h"

namespace taskrover_cli {

const char *const kAddLockName = ".taskrover-add.lock";

namespace {

constexpr int kLockWaitMilliseconds = 10 * 1000;

volatile sig_atomic_t g_noted = 0;
void note_signal(int number) {
    if (g_noted == 0) g_noted = number;
}
const int kNotedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kNoted = 4;
struct sigaction g_previous[kNoted];

}  // namespace

AddLock::AddLock(const std::string &folder) {
    std::string path = folder + kAddLockName;
    // Readable by all, so that adders of every user share one lock; a flock
    // needs no write permission, so a file made by another user still works.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0 && errno == EACCES)
        fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw Failure("cannot open the add lock " + printable(path) + ": " + std::strerror(errno));
    FlockWait got = flock_within(fd_, LOCK_EX, kLockWaitMilliseconds);
    if (got == FlockWait::kTaken) return;
    int error = errno;
    close(fd_);
    if (got == FlockWait::kFailed)
        throw Failure("cannot lock " + printable(path) + ": " + std::strerror(error));
    throw Failure("another add holds " + printable(path) + " for more than " +
                  plural(kLockWaitMilliseconds / 1000, "second", "seconds") + "; try again");
}

AddLock::~AddLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the flock
}

unsigned long long free_addat(const std::string &folder) {
    using namespace std::chrono;
    unsigned long long candidate = static_cast<unsigned long long>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    for (int attempt = 0; attempt < 100000; ++attempt, ++candidate) {
        struct stat st;
        std::string path = folder + task_file_name(candidate);
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return candidate;
            throw Failure("cannot look at " + printable(path) + ": " + std::strerror(errno));
        }
    }
    throw Failure("no free task file name in " + printable(folder));
}

NotedSignals::NotedSignals() {
    g_noted = 0;
    struct sigaction noting = {};
    noting.sa_handler = note_signal;
    sigemptyset(&noting.sa_mask);
    // No SA_RESTART: a write that blocks on the pipe returns, and the tool
    // can take its file back. SIGPIPE (a daemon that went away while the
    // command waited) is only ignored: the send fails, and the file goes.
    struct sigaction ignoring = {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    for (int i = 0; i < kNoted; ++i)
        sigaction(kNotedSignals[i], kNotedSignals[i] == SIGPIPE ? &ignoring : &noting,
                  &g_previous[i]);
}

NotedSignals::~NotedSignals() { restore(); }

int NotedSignals::pending() const { return g_noted; }

void NotedSignals::restore() {
    if (restored_) return;
    restored_ = true;
    for (int i = 0; i < kNoted; ++i) sigaction(kNotedSignals[i], &g_previous[i], nullptr);
}

void NotedSignals::deliver() {
    int number = g_noted;
    restore();
    if (number == 0) return;
    std::fflush(nullptr);
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace taskrover_cli
