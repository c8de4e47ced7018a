// SPDX-License-Identifier: MIT
// The HTTP source test (test_http_conn).
#pragma once

#include "probe/probe_reason.h"
#include "taskrover.h"

namespace taskrover {

// Whether the HTTP(S) file at url can be reached, and the length the server
// reported; kFailedVerdict, with the reason, on every failure.
ProbeOutcome probe_http(const char *url, const char *user, const char *password);

}  // namespace taskrover
