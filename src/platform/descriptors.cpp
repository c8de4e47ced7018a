// SPDX-License-Identifier: MIT
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace taskrover {

// Descriptor helpers made of plain system calls, none of which relies on another. write_all cuts
// the written bytes off the front of data until none are left, so empty data succeeds without a
// write.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void close_descriptors_from(int first) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
    // Kernels before 5.9 have no close_range.
    struct rlimit limit;
    // Stands when the limit cannot be read or is infinite.
    long last = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = static_cast<long>(limit.rlim_cur);
    for (long fd = first; fd < last; ++fd) ::close(static_cast<int>(fd));
}

int above_standard_descriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // Takes the lowest free number from 3 up: with 0 to 3 in use, fd 1 becomes 4.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace taskrover
