// SPDX-License-Identifier: MIT
#include "platform/beneath.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace taskrover {
namespace {

constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// struct open_how of <linux/openat2.h>, which older kernel headers lack.
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t kResolveNoMagicLinks = 0x02;
constexpr uint64_t kResolveBeneath = 0x08;

// -1 with errno ENOSYS where the kernel (or the C library's headers) has no
// openat2.
int openat2_beneath(int folder_fd, const char *path) {
#ifdef SYS_openat2
    OpenHow how{};
    how.flags = static_cast<uint64_t>(kPathFlags);
    how.resolve = kResolveBeneath | kResolveNoMagicLinks;
    return static_cast<int>(::syscall(SYS_openat2, folder_fd, path, &how, sizeof how));
#else
    (void)folder_fd;
    (void)path;
    errno = ENOSYS;
    return -1;
#endif
}

std::vector<std::string> segments_of(const std::string &path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".") out.push_back(segment);
        start = end + 1;
    }
    return out;
}

UniqueFd open_without_links(int folder_fd, const std::string &path) {
    const std::vector<std::string> segments = segments_of(path);
    // A path that ends in '/' names a folder.
    const bool folder_wanted = !path.empty() && path.back() == '/';
    // The folders walked through; a ".." goes back to the one before, never
    // above the first. Since no link is followed, the text says it all.
    std::vector<UniqueFd> walked;
    walked.emplace_back(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!walked.back()) return UniqueFd();
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i] == "..") {
            if (walked.size() == 1) {
                errno = EXDEV;
                return UniqueFd();
            }
            walked.pop_back();
            continue;
        }
        bool last = i + 1 == segments.size();
        int flags = kPathFlags | (!last || folder_wanted ? O_DIRECTORY : 0);
        UniqueFd next(::openat(walked.back().get(), segments[i].c_str(), flags));
        if (!next) return UniqueFd();
        walked.push_back(std::move(next));
    }
    return std::move(walked.back());
}

}  // namespace

UniqueFd open_beneath(int folder_fd, const std::string &path, BeneathMode mode) {
    // RESOLVE_BENEATH refuses an absolute path, while the walk reads it from
    // the folder: both ways take leading slashes to stand for the folder.
    const std::string relative = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    if (mode == BeneathMode::best) {
        // With RESOLVE_BENEATH the kernel answers a ".." with EAGAIN when any
        // rename or mount happened anywhere during the lookup (it cannot
        // tell that the walk stayed beneath): try again a few times, then
        // take the walk, which needs no such guard.
        for (int attempt = 0; attempt < 8; ++attempt) {
            int fd = openat2_beneath(folder_fd, relative.empty() ? "." : relative.c_str());
            if (fd >= 0 || (errno != ENOSYS && errno != EAGAIN)) return UniqueFd(fd);
            if (errno == ENOSYS) break;
        }
    }
    return open_without_links(folder_fd, relative);
}

}  // namespace taskrover
