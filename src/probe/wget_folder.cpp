// SPDX-License-Identifier: MIT
#include "probe/wget_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace taskrover {
namespace {

constexpr char kParent[] = "/tmp";
constexpr char kNamePrefix[] = "taskrover-wget.";
constexpr size_t kRandomPart = 6;  // the XXXXXX of mkdtemp

void (*g_before_lock)(const char *folder) = nullptr;

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when name, in the folder that at refers to, is still the folder that
// fd has open: not removed, not replaced by something else of that name.
bool still_named(int at, const char *name, int fd) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0 &&
           ::fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(opened, named);
}

// Removes the entries of the folder that fd has open (a test's wget makes no
// folders there; should one be found, it stays, and so does the folder).
// Through the descriptor, so that no rename of a folder above changes where.
void remove_entries(int fd) {
    int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    UniqueDir dir(::fdopendir(listing));
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const struct dirent *entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
}

// The folder at name (of the folder at), locked, when it is one of the
// caller's and no test holds it; else an empty descriptor.
UniqueFd take_stale(int at, const char *name) {
    // Never a link followed; another user's folder is not opened by anyone
    // but root, and root leaves it when it sees the owner.
    UniqueFd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fd;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return UniqueFd();
    // A living test, or another test's sweep, holds it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
    // Removed by a sweep that held it before, or replaced since it was opened.
    if (!still_named(at, name, fd.get())) return UniqueFd();
    return fd;
}

}  // namespace

bool is_wget_folder_name(const char *name) {
    const size_t prefix = sizeof kNamePrefix - 1;
    if (std::strncmp(name, kNamePrefix, prefix) != 0) return false;
    const char *random = name + prefix;
    if (std::strlen(random) != kRandomPart) return false;
    return std::all_of(random, random + kRandomPart, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

void remove_stale_wget_folders() {
    UniqueDir parent(::opendir(kParent));
    if (!parent) return;
    const int at = ::dirfd(parent.get());
    while (const struct dirent *entry = ::readdir(parent.get())) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        if (!is_wget_folder_name(entry->d_name)) continue;
        UniqueFd stale = take_stale(at, entry->d_name);
        if (!stale) continue;
        remove_entries(stale.get());
        // Still locked, so that no other sweep works on it meanwhile.
        ::unlinkat(at, entry->d_name, AT_REMOVEDIR);
    }
}

WgetFolder::WgetFolder() : path_(std::string(kParent) + "/" + kNamePrefix + "XXXXXX") {}

std::unique_ptr<WgetFolder> WgetFolder::claim() {
    // The owner comes first, with the room for the name: from the moment
    // mkdtemp makes a folder, nothing allocates (and so nothing can fail)
    // before the owner has it in charge.
    std::unique_ptr<WgetFolder> made(new WgetFolder());
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::fill(made->path_.end() - kRandomPart, made->path_.end(), 'X');
        if (!::mkdtemp(&made->path_[0])) return nullptr;
        // Until the lock is taken, another test's sweep may take the new
        // folder for a killed test's: then it is held by that sweep, or gone,
        // or (made again by someone else) no longer the folder that was made.
        UniqueFd fd(::open(made->path_.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        if (g_before_lock) g_before_lock(made->path_.c_str());
        // Where the file system has no flock, no sweep can take the folder
        // either, so it is used unlocked.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        if (!still_named(AT_FDCWD, made->path_.c_str(), fd.get())) continue;
        made->folder_ = std::move(fd);
        return made;
    }
    return nullptr;
}

WgetFolder::~WgetFolder() {
    if (!folder_) return;
    remove_entries(folder_.get());
    if (still_named(AT_FDCWD, path_.c_str(), folder_.get())) ::rmdir(path_.c_str());
    // A forked copy of the caller's process shares the lock: it is given up
    // here, not when the last copy of the descriptor closes.
    ::flock(folder_.get(), LOCK_UN);
}

void run_before_wget_folder_lock_for_testing(void (*fn)(const char *folder)) { g_before_lock = fn; }

}  // namespace taskrover
