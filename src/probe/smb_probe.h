// SPDX-License-Identifier: MIT
// The SMB source test (test_smb_conn).
#pragma once

#include "probe/probe_reason.h"
#include "taskrover.h"

namespace taskrover {

// Whether the file (dl_type 0) or folder (1) at smb_path can be reached,
// looked at on a mount point of id's own; kFailedVerdict, with the reason,
// on every failure.
ProbeOutcome probe_smb(const char *id, const char *smb_path, int dl_type, const char *user,
                       const char *password);

// Whether a test under id could make or take its mount point now: true, or
// false with errno EINVAL (an id with a '/'), ENAMETOOLONG (the mount
// point's name is longer than the file system allows), ENOENT, ENOTDIR or
// EPERM (the scratch folder fails its check) or EEXIST (the name holds
// something that is not a private folder of the caller's own).
bool smb_mount_point_available(const char *id);

}  // namespace taskrover
