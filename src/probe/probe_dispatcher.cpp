// SPDX-License-Identifier: MIT
// Starting a source test in a child process: the caller gets 0 at once and
// collects the verdict later from the result file of its id.
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/scratch_folder.h"
#include "probe/probe_child.h"
#include "probe/probe_dispatcher.h"
#include "taskrover.h"

namespace taskrover {

int start_test(const char *id, const char *source, int dl_type, const char *user,
               const char *password, const char *charset) {
    if (id == nullptr || std::strchr(id, '/') != nullptr || source == nullptr) return -1;
    // Without a usable scratch folder no verdict could ever appear and the
    // caller would poll for ever: refuse before anything is started.
    if (!make_scratch_folder()) return -1;
    return start_probe_child(id, source, dl_type, user, password, charset);
}

}  // namespace taskrover

extern "C" {

int sched_test_download(const char *id, const char *source, int dl_type, const char *user,
                        const char *password, const char *charset) {
    return taskrover::guarded(-1, [&] {
        return taskrover::start_test(id, source, dl_type, user, password, charset);
    });
}

}  // extern "C"
