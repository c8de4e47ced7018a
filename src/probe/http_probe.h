// SPDX-License-Identifier: MIT
// The HTTP source test (test_http_conn).
#pragma once

#include "taskrover.h"

namespace taskrover {

// Whether the HTTP(S) file at url can be reached, and the length the server
// reported; kFailedVerdict on every failure.
test_result probe_http(const char *url, const char *user, const char *password);

}  // namespace taskrover
