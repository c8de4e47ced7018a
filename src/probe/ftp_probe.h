// SPDX-License-Identifier: MIT
// The FTP source test (test_ftp_conn).
#pragma once

#include "probe/probe_reason.h"
#include "taskrover.h"

namespace taskrover {

// Whether the FTP file (dl_type 0) or folder (1) at url can be reached, and
// a file's size; kFailedVerdict, with the reason, on every failure.
ProbeOutcome probe_ftp(const char *url, int dl_type, const char *user, const char *password,
                       const char *charset);

}  // namespace taskrover
