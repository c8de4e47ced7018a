// SPDX-License-Identifier: MIT
// The SMB source test (test_smb_conn).
#pragma once

#include "taskrover.h"

namespace taskrover {

// Whether the file (dl_type 0) or folder (1) at smb_path can be reached,
// looked at on a mount point of id's own; kFailedVerdict on every failure.
test_result probe_smb(const char *id, const char *smb_path, int dl_type, const char *user,
                      const char *password);

}  // namespace taskrover
