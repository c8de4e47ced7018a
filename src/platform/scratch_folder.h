// SPDX-License-Identifier: MIT
// The scratch folder /tmp/taskrover: result files, the command pipe and the
// SMB test's mount points live there. It sits in /tmp, where any local user
// may have made it first, so nothing is written into it, read from it or
// mounted in it unless no other user can put or swap entries there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/unique_handles.h"
#include "taskrover.h"

namespace taskrover {

inline constexpr const char kScratchFolder[] = TASKROVER_SCRATCH_FOLDER;

// What a folder's own status says about who controls what lies in it.
enum class FolderTrust {
    kTrusted,       // a real folder of root's or ours that only its owner may change
    kMissing,       // nothing there (or it cannot be looked at)
    kNotAFolder,    // a file, a link or anything else but a folder
    kForeignOwner,  // another user's folder
    kReplaceable,   // writable by group or others without the sticky bit
};

// Root and this process's effective user are the only owners trusted.
bool owner_is_trusted(uid_t owner);

// The folder at path itself, never through a link (lstat). A folder that
// group or others may write is trusted only when sticky, as /tmp is: then no
// one may rename or remove another's entry.
FolderTrust folder_trust(const char *path);
// The same rule for a folder's status as fstat gives it.
FolderTrust folder_trust_of(const struct stat &st);

// A short reason for an untrusted folder ("owned by another user", ...),
// for messages.
const char *folder_trust_reason(FolderTrust trust);

// Makes path when it is missing, writable by its owner only whatever the
// umask (the group and other write bits are cleared, the other bits follow
// the umask as for mkdir 0777), and then checks it. made tells whether this
// call created it.
FolderTrust make_private_folder(const char *path, bool &made);

// True when the scratch folder exists and passes folder_trust; otherwise
// errno is ENOENT (missing), ENOTDIR (not a folder) or EPERM (others control
// it). A folder that fails counts as missing: nothing is done in it.
bool scratch_folder_usable();

// Makes the scratch folder when missing, as make_private_folder does, and
// then answers as scratch_folder_usable.
bool make_scratch_folder();

// The scratch folder held by descriptor (O_PATH, never through a link) and
// checked on that descriptor, for work by name relative to it (openat,
// mkdirat, ...); empty, with errno as scratch_folder_usable sets it, when it
// fails the check.
UniqueFd open_scratch_folder();

}  // namespace taskrover
