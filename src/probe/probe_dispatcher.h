// SPDX-License-Identifier: MIT
// Starting a source test in a child process (sched_test_download).
#pragma once

namespace taskrover {

// 0 when the test child has been started, -1 when nothing was started.
int start_test(const char *id, const char *source, int dl_type, const char *user,
               const char *password, const char *charset);

}  // namespace taskrover
