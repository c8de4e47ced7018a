// SPDX-License-Identifier: MIT
// Starting a source test in a child process: the caller gets 0 at once and
// collects the verdict later from the result file of its id.
#include <cerrno>
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/scratch_folder.h"
#include "probe/probe_child.h"
#include "probe/probe_choice.h"
#include "probe/probe_dispatcher.h"
#include "probe/result_file.h"
#include "probe/smb_probe.h"
#include "taskrover.h"

namespace taskrover {

int start_test(const char *id, const char *source, int dl_type, const char *user,
               const char *password, const char *charset) {
    if (id == nullptr || std::strchr(id, '/') != nullptr || source == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Where no verdict could ever appear, or only a wrong one, the caller
    // would poll for ever or be misled: a scratch folder that cannot be
    // used or written, a result name that cannot be made or is taken, an SMB
    // mount point that cannot be made or is taken. Refused before anything
    // is started (the helper is checked as the child is prepared).
    if (!make_scratch_folder() || !result_file_writable(id)) return -1;
    if (is_smb_source(source) && !smb_mount_point_available(id)) return -1;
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
