// SPDX-License-Identifier: MIT
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/path.h"
#include "platform/unique_handles.h"

namespace taskrover {
namespace {

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The named temporary file of one write: its name, and its removal unless
// the rename has taken it over. The owner exists, with all the room the name
// needs, before any file does: from the moment mkostemp makes one, nothing
// allocates (and so nothing can fail) before the owner has it in charge.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &folder)
        : name_(folder + "/" + kTemporaryPrefix + "XXXXXX") {}
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (owned_) ::unlink(name_.c_str());
    }

    // Creates the file exclusively, locked for as long as the returned
    // descriptor (or a duplicate of it) stays open. A cleaner that removed
    // the file between its creation and the lock leaves a name that no
    // longer leads to it: then it is made anew.
    UniqueFd create_locked();
    const char *name() const { return name_.c_str(); }
    void committed() { owned_ = false; }

private:
    std::string name_;  // the mkostemp pattern until a file is made
    bool owned_ = false;
};

UniqueFd TemporaryFile::create_locked() {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::fill(name_.end() - 6, name_.end(), 'X');  // the pattern again, in place
        UniqueFd fd(::mkostemp(&name_[0], O_CLOEXEC));
        if (!fd) return fd;
        struct stat opened, named;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &opened) == 0 &&
            ::lstat(name_.c_str(), &named) == 0 && same_file(opened, named)) {
            owned_ = true;
            return fd;
        }
        // Ours was taken away (or the lock is not to be had): the name may
        // now be someone else's, so it is left alone.
    }
    errno = EEXIST;
    return UniqueFd();
}

// The new content as an unnamed file of folder (O_TMPFILE): a kill before
// it is linked leaves nothing. Invalid where the kernel or the file system
// cannot make one.
UniqueFd create_unnamed(const std::string &folder) {
#ifdef O_TMPFILE
    return UniqueFd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return UniqueFd();
#endif
}

// Gives an unnamed file its name, which must not exist yet. linkat needs a
// path to the descriptor: /proc/self/fd works without privileges (AT_EMPTY_PATH
// needs CAP_DAC_READ_SEARCH), and minimal images have /proc.
bool link_unnamed(int fd, const std::string &path) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc_path, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void sync_folder(const std::string &folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

// The mode the new file gets, and its owner when it replaces one; false when
// the old owner cannot be given to it.
bool set_owner_and_mode(int fd, const std::string &path, const AtomicWriteOptions &options) {
    mode_t mode = options.mode & 07777;
    if (options.apply_umask) mode &= ~current_umask();
    struct stat old;
    bool keep = options.keep_existing_owner_and_mode && ::stat(path.c_str(), &old) == 0;
    if (keep) {
        mode = old.st_mode & 07777;
        // The new file must be the old one's in every respect: when its
        // owner or group cannot be given to the new file, the update fails
        // rather than quietly handing the task to the caller.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return false;
    }
    return ::fchmod(fd, mode) == 0;
}

bool fill(int fd, std::string_view content, const AtomicWriteOptions &options) {
    if (!write_all(fd, content)) return false;
    return !options.durable || ::fsync(fd) == 0;
}

enum class Unnamed { kDone, kFailed, kNotPossible };

// The new-file path: only when nothing stands at path yet.
Unnamed write_unnamed(const std::string &folder, const std::string &path, std::string_view content,
                      const AtomicWriteOptions &options) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return Unnamed::kNotPossible;
    UniqueFd fd(create_unnamed(folder));
    if (!fd) return Unnamed::kNotPossible;
    if (!set_owner_and_mode(fd.get(), path, options) || !fill(fd.get(), content, options))
        return Unnamed::kFailed;
    // Appeared meanwhile (only where no lock rules the folder): replaced
    // through a named temporary file instead.
    if (!link_unnamed(fd.get(), path)) return Unnamed::kNotPossible;
    if (!fd.close()) return Unnamed::kFailed;
    if (options.durable) sync_folder(folder);
    return Unnamed::kDone;
}

}  // namespace

bool is_temporary_name(const char *name) {
    return std::strncmp(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0;
}

void remove_stale_temporaries(const std::string &folder) {
    UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir.get());
    while (const struct dirent *entry = ::readdir(dir.get())) {
        if (!is_temporary_name(entry->d_name)) continue;
        // Never a link followed, never a FIFO waited for; a file of another
        // user is not ours to open.
        UniqueFd fd(::openat(dir_fd, entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) continue;
        struct stat opened, named;
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        // A writer still at work holds its lock.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(opened, named))
            continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
}

bool write_file_atomically(const std::string &path, std::string_view content,
                           const AtomicWriteOptions &options) {
    std::string folder = parent_folder(path);
    // What killed writers left, whatever path they wrote.
    remove_stale_temporaries(folder);

    Unnamed unnamed = write_unnamed(folder, path, content, options);
    if (unnamed != Unnamed::kNotPossible) return unnamed == Unnamed::kDone;

    TemporaryFile temporary(folder);
    UniqueFd fd(temporary.create_locked());
    if (!fd) return false;
    // The lock lives in the open file, so this copy keeps it after the
    // written descriptor is closed, until the rename is done.
    UniqueFd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock) return false;
    if (!set_owner_and_mode(fd.get(), path, options) || !fill(fd.get(), content, options))
        return false;
    if (!fd.close()) return false;
    if (::rename(temporary.name(), path.c_str()) != 0) return false;
    temporary.committed();
    if (options.durable) sync_folder(folder);
    return true;
}

}  // namespace taskrover
