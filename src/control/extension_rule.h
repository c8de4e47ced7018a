// SPDX-License-Identifier: MIT
// Completing a task's rename with the extension of its source, so that a
// single-file download named "backup" from ".../disk.tar.gz" lands as
// "backup.gz".
#pragma once

#include "taskrover.h"

namespace taskrover {

// For a single-file task (dl_type 0) with a rename that is not empty and
// has no '.': appends the extension ('.' and what follows it) of the last
// path part of src, the text after its last '/'. A src without any '/'
// has no last path part and gives no extension. A name that would not fit
// its field keeps its first 255 bytes. Only the text of rename changes;
// every other byte of the record stays as it was.
void apply_extension_rule(sched_task_cfg &task);

}  // namespace taskrover
