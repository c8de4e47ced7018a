// SPDX-License-Identifier: MIT
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/unique_handles.h"

namespace taskrover {

namespace {

// Reads files into a caller's string under a byte limit. The two readers by name differ in how
// they open, then share one helper that checks type and size on the open descriptor, so a name
// that changes hands after the open does not matter. read_up_to works on a descriptor of the
// caller's, checks no type, and stops at the limit instead of failing.
bool read_opened_regular_file(const UniqueFd &fd, std::string &content, size_t max_bytes) {
    content.clear();
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > max_bytes) {
        errno = EFBIG;
        return false;
    }
    // One byte more than the size: a read that comes back short has met the
    // end, so the usual file takes a single read. A file that grew meanwhile
    // is read on to its new end, up to the bound.
    content.resize(size_t(st.st_size) + 1);
    size_t length = 0;
    for (;;) {
        size_t room = content.size() - length;
        ssize_t n = ::read(fd.get(), &content[length], room);
        if (n < 0) {
            if (errno == EINTR) continue;
            content.clear();
            return false;
        }
        length += size_t(n);
        if (length > max_bytes) {
            content.clear();
            errno = EFBIG;
            return false;
        }
        if (size_t(n) < room) break;
        // Reached only when the read filled the buffer. The one byte beyond max_bytes is what
        // reveals a file that is too long: with a limit of 10 and a file that was 3 bytes at
        // fstat, the buffer grows 4, 8, 11, and a full 11 fails the test above.
        content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    content.resize(length);
    return true;
}

}  // namespace

bool read_regular_file(const char *path, std::string &content, size_t max_bytes) {
    content.clear();
    if (!path) return false;
    // O_NONBLOCK lets the open of a FIFO return without a writer; the type check then refuses it.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return read_opened_regular_file(fd, content, max_bytes);
}

bool read_regular_file_at(int folder_fd, const char *name, std::string &content, size_t max_bytes) {
    content.clear();
    if (!name) return false;
    UniqueFd fd(
        ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    return read_opened_regular_file(fd, content, max_bytes);
}

bool read_up_to(int fd, std::string &content, size_t max_bytes) {
    content.resize(max_bytes);
    size_t length = 0;
    while (length < max_bytes) {
        ssize_t n = ::read(fd, &content[length], max_bytes - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            return false;
        }
        if (n == 0) break;
        length += size_t(n);
    }
    content.resize(length);
    return true;
}

}  // namespace taskrover
