// SPDX-License-Identifier: MIT
// The configuration folder path, process-wide; empty until first resolved.
#include "taskrover.h"

extern "C" {
char sched_task_cfg_dir[256] = {0};
}
