// SPDX-License-Identifier: MIT
// Starting the test child: a forked process that at once executes the
// library's test helper (taskrover-probe), which runs the test and writes
// the verdict. The forked copy of a multi-threaded caller may hold locks
// that other threads of the caller had taken (malloc's, stdio's, iconv's,
// the locale's); it therefore does nothing but system calls until the exec,
// and everything it needs is made ready before the fork.
#pragma once

namespace taskrover {

// 0 when the child has been started, -1 when nothing was started. The child
// ends with status 0 and runs nothing of the caller's.
int start_probe_child(const char *id, const char *source, int dl_type, const char *user,
                      const char *password, const char *charset);

}  // namespace taskrover
