// SPDX-License-Identifier: MIT
// The configuration folder path, process-wide; empty until first resolved.
#include "taskrover.h"

extern "C" {
TASKROVER_API char sched_task_cfg_dir[256] = {0};
}
