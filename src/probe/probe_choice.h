// SPDX-License-Identifier: MIT
// Which source test a download source gets, and running it: the work that
// the test child (the taskrover-probe helper) does between reading its
// request and writing the verdict.
#pragma once

#include <optional>
#include <string>

#include "probe/probe_reason.h"

namespace taskrover {

// True for a source that the SMB test takes (one that begins with "//").
bool is_smb_source(const char *source);

// What the test of source needs of charset, worked out in the caller's
// process before the test child starts: for an FTP source with a charset,
// the URL as the server names it (ftp_url_in_charset); nothing otherwise.
std::optional<std::string> server_source_for(const char *source, const char *charset);

// Runs the test that fits how source begins ("//" SMB, "http" HTTP, "ftp"
// FTP, anything else a local path) and returns its verdict with its reason.
// server_source is what server_source_for gave (null: source itself).
ProbeOutcome run_test_for(const char *id, const char *source, const char *server_source,
                          int dl_type, const char *user, const char *password);

}  // namespace taskrover
