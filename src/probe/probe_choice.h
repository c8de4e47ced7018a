// SPDX-License-Identifier: MIT
// Which source test a download source gets, and running it: the work that
// the test child (the taskrover-probe helper) does between reading its
// request and writing the verdict.
#pragma once

#include "probe/probe_reason.h"

namespace taskrover {

// True for a source that the SMB test takes (one that begins with "//").
bool is_smb_source(const char *source);

// Runs the test that fits how source begins ("//" SMB, "http" HTTP, "ftp"
// FTP, anything else a local path) and returns its verdict with its reason.
ProbeOutcome run_test_for(const char *id, const char *source, int dl_type, const char *user,
                          const char *password, const char *charset);

}  // namespace taskrover
