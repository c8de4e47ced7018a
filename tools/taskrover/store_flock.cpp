// SPDX-License-Identifier: MIT
#include "store_flock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "flock_wait.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

constexpr long kStoreLockWaitMilliseconds = 3 * 1000;

}  // namespace

StoreFlock::StoreFlock(const std::string &folder, Mode mode) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw Failure("cannot open the task folder " + printable(folder) + ": " +
                      std::strerror(errno));
    FlockWait got =
        flock_within(fd_, mode == Mode::kShared ? LOCK_SH : LOCK_EX, kStoreLockWaitMilliseconds);
    if (got == FlockWait::kTimedOut) {
        close(fd_);
        throw Failure(kStoreBusyMessage);
    }
}

StoreFlock::~StoreFlock() {
    // Released before the close: a child forked meanwhile would otherwise
    // keep the lock through its copy of the descriptor.
    flock(fd_, LOCK_UN);
    close(fd_);
}

}  // namespace taskrover_cli
