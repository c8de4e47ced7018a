// SPDX-License-Identifier: MIT
#include "platform/scratch_entry.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/descriptors.h"
#include "platform/file_read.h"
#include "platform/scratch_folder.h"

namespace taskrover {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kPrivateFolderMode = 0700;
// Attempts at a temporary name before the write gives up: each name is
// fresh and unguessable, so only a cleaner that took the file between its
// making and its lock costs one.
constexpr int kTemporaryAttempts = 8;

bool is_own_file(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

bool is_own_folder(const struct stat &st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & kOthersWrite) == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

NameUse use_of(int folder_fd, const char *name, bool (*ours)(const struct stat &)) {
    struct stat st;
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NameUse::kFree : NameUse::kTaken;
    return ours(st) ? NameUse::kOurs : NameUse::kTaken;
}

// Fills bytes from the kernel's random source; false when there is none
// (getrandom came with Linux 3.17, so /dev/urandom is asked before that).
bool random_bytes(unsigned char *bytes, size_t size) {
#ifdef SYS_getrandom
    if (::syscall(SYS_getrandom, bytes, size, 0) == static_cast<long>(size)) return true;
#endif
    UniqueFd urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    return urandom && ::read(urandom.get(), bytes, size) == static_cast<ssize_t>(size);
}

// A temporary name that no other user can guess and make first, so that she
// cannot keep a write from finding one. Without a random source the names
// are still unique (the clock and a count), only guessable.
std::string temporary_name() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> count{0};
    unsigned char bytes[12];
    if (!random_bytes(bytes, sizeof bytes)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mix = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^
                       (uint64_t(::getpid()) << 40) ^ (count.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
        for (unsigned char &byte : bytes) {
            byte = static_cast<unsigned char>(mix);
            mix = (mix >> 8) | (mix << 56);
        }
    }
    std::string name = kTemporaryPrefix;
    for (unsigned char byte : bytes) name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

// A new temporary file, made exclusively and locked at once, so that a
// cleaner of stale temporaries leaves it alone, and checked to be the file
// that its name still leads to (a cleaner may have taken it between its
// making and the lock). Empty otherwise (errno EEXIST when another name may
// do): the name is then left alone, since it may no longer be ours. System
// calls only.
UniqueFd create_held_temporary(int folder_fd, const char *temporary, mode_t mode) noexcept {
    UniqueFd fd(::openat(folder_fd, temporary,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd) return fd;
    struct stat opened, named;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &opened) == 0 &&
        ::fstatat(folder_fd, temporary, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(opened, named))
        return fd;
    errno = EEXIST;
    return UniqueFd();
}

// Gives the held temporary the entry's name: a free name by link, which
// fails rather than replace a name made meanwhile; a regular file of the
// caller's own by rename (no other user can rename or remove it before the
// rename does); anything else counts as taken (EEXIST). renamed tells
// whether the temporary name is gone. System calls only.
bool commit(int folder_fd, const char *temporary, const char *name, bool &renamed) noexcept {
    renamed = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st;
        if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!is_own_file(st)) break;
            renamed = ::renameat(folder_fd, temporary, folder_fd, name) == 0;
            return renamed;
        }
        if (errno != ENOENT) return false;
        if (::linkat(folder_fd, temporary, folder_fd, name, 0) == 0) return true;
        if (errno != EEXIST) return false;
        // Made meanwhile: looked at once more.
    }
    errno = EEXIST;
    return false;
}

// Writes content into the held temporary and commits it; the temporary name
// is removed on every way out where it is still there (it is ours while the
// lock holds). System calls only.
bool fill_and_commit(UniqueFd fd, int folder_fd, const char *temporary, const char *name,
                     const char *content, size_t length) noexcept {
    bool renamed = false;
    bool done = write_all(fd.get(), std::string_view(content, length)) &&
                commit(folder_fd, temporary, name, renamed);
    const int error = errno;
    if (!renamed) ::unlinkat(folder_fd, temporary, 0);
    fd.reset();
    errno = error;
    return done;
}

}  // namespace

NameUse file_name_use(int folder_fd, const char *name) {
    return use_of(folder_fd, name, is_own_file);
}

NameUse folder_name_use(int folder_fd, const char *name) {
    return use_of(folder_fd, name, is_own_folder);
}

bool fits_scratch_folder(const std::string &name) {
    long longest = ::pathconf(kScratchFolder, _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    if (name.size() <= static_cast<size_t>(longest)) return true;
    errno = ENAMETOOLONG;
    return false;
}

bool write_scratch_file(const std::string &name, std::string_view content, mode_t mode) {
    UniqueFd folder = open_scratch_folder();
    if (!folder) return false;
    // What killed writers left, whatever name they wrote.
    remove_stale_temporaries(kScratchFolder);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const std::string temporary = temporary_name();
        UniqueFd fd = create_held_temporary(folder.get(), temporary.c_str(), mode);
        if (fd)
            return fill_and_commit(std::move(fd), folder.get(), temporary.c_str(), name.c_str(),
                                   content.data(), content.size());
        if (errno != EEXIST) return false;
    }
    return false;
}

PreparedScratchFile prepare_scratch_file(const std::string &name) {
    const std::string folder = std::string(kScratchFolder) + "/";
    return PreparedScratchFile{folder + name, folder + temporary_name()};
}

bool write_prepared_scratch_file(const PreparedScratchFile &file, const char *content,
                                 size_t length) noexcept {
    const char *temporary = file.temporary.c_str();
    UniqueFd fd = create_held_temporary(AT_FDCWD, temporary, 0666);
    if (!fd) return false;
    return fill_and_commit(std::move(fd), AT_FDCWD, temporary, file.path.c_str(), content, length);
}

bool read_scratch_file(const std::string &name, std::string &content, size_t max_bytes) {
    content.clear();
    UniqueFd folder = open_scratch_folder();
    if (!folder) return false;
    // Never blocks on a FIFO planted at the name; a link is not followed.
    UniqueFd fd(::openat(folder.get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) return false;
    // A link count of 0 is a file replaced since it was opened: it holds the
    // earlier content, whole.
    const bool trusted_owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    if (!S_ISREG(st.st_mode) || !trusted_owner || st.st_nlink > 1) {
        errno = ENOENT;
        return false;
    }
    return read_up_to(fd.get(), content, max_bytes);
}

bool remove_scratch_file(const std::string &name) {
    UniqueFd folder = open_scratch_folder();
    return folder && ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

UniqueFd own_folder_at(int folder_fd, const char *name, bool &made) {
    made = ::mkdirat(folder_fd, name, kPrivateFolderMode) == 0;
    if (!made && errno != EEXIST) return UniqueFd();
    UniqueFd folder(::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (folder && ::fstat(folder.get(), &st) == 0) {
        // The umask may have narrowed the mode; the folder is ours to set.
        if (made && (st.st_mode & 07777) != kPrivateFolderMode &&
            ::fchmod(folder.get(), kPrivateFolderMode) == 0)
            st.st_mode = (st.st_mode & ~mode_t(07777)) | kPrivateFolderMode;
        if (is_own_folder(st)) return folder;
    }
    // A link (ELOOP), a file (ENOTDIR), another user's folder or one that
    // others may write: not ours.
    errno = EEXIST;
    return UniqueFd();
}

}  // namespace taskrover
