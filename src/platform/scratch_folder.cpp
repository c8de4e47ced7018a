// SPDX-License-Identifier: MIT
#include "platform/scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_handles.h"

namespace taskrover {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool set_errno_for(FolderTrust trust) {
    switch (trust) {
    case FolderTrust::kTrusted: return true;
    case FolderTrust::kMissing: errno = ENOENT; break;
    case FolderTrust::kNotAFolder: errno = ENOTDIR; break;
    case FolderTrust::kForeignOwner:
    case FolderTrust::kReplaceable: errno = EPERM; break;
    }
    return false;
}

}  // namespace

bool owner_is_trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

FolderTrust folder_trust(const char *path) {
    struct stat st;
    if (::lstat(path, &st) != 0) return FolderTrust::kMissing;
    return folder_trust_of(st);
}

FolderTrust folder_trust_of(const struct stat &st) {
    if (!S_ISDIR(st.st_mode)) return FolderTrust::kNotAFolder;
    if (!owner_is_trusted(st.st_uid)) return FolderTrust::kForeignOwner;
    if ((st.st_mode & kOthersWrite) != 0 && (st.st_mode & S_ISVTX) == 0)
        return FolderTrust::kReplaceable;
    return FolderTrust::kTrusted;
}

const char *folder_trust_reason(FolderTrust trust) {
    switch (trust) {
    case FolderTrust::kTrusted: return "trusted";
    case FolderTrust::kMissing: return "missing";
    case FolderTrust::kNotAFolder: return "not a folder";
    case FolderTrust::kForeignOwner: return "owned by another user";
    case FolderTrust::kReplaceable: return "writable by other users without the sticky bit";
    }
    return "unknown";
}

FolderTrust make_private_folder(const char *path, bool &made) {
    made = false;
    // 0755 less the umask is 0777 less the umask with the group and other
    // write bits cleared. A default ACL on the parent can still widen what
    // mkdir gives, so the bits are cleared once more on the folder itself,
    // reached without following a link.
    if (::mkdir(path, 0755) == 0) {
        made = true;
        UniqueFd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (fd && ::fstat(fd.get(), &st) == 0 && (st.st_mode & kOthersWrite) != 0)
            ::fchmod(fd.get(), st.st_mode & 07777 & ~kOthersWrite);
    }
    return folder_trust(path);
}

bool scratch_folder_usable() { return set_errno_for(folder_trust(kScratchFolder)); }

bool make_scratch_folder() {
    bool made = false;
    return set_errno_for(make_private_folder(kScratchFolder, made));
}

UniqueFd open_scratch_folder() {
    UniqueFd folder(::open(kScratchFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder || ::fstat(folder.get(), &st) != 0) {
        // As folder_trust sees them: a link (ELOOP) or a file is no folder,
        // anything that cannot be looked at is missing.
        errno = errno == ELOOP || errno == ENOTDIR ? ENOTDIR : ENOENT;
        return UniqueFd();
    }
    if (!set_errno_for(folder_trust_of(st))) return UniqueFd();
    return folder;
}

}  // namespace taskrover
