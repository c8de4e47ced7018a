// SPDX-License-Identifier: MIT
// Listing and lookup: the read side of the task store for a logged-in user.
#pragma once

#include "taskrover.h"

namespace taskrover {

// The operations of the C interface (sched_load_task_list,
// sched_free_task_list, check_task_name, sched_load_task), with their results.
sched_task_cfg *load_task_list(const char *login, int sched_type);
sched_task_cfg *free_task_list(sched_task_cfg *list);
int check_name(const char *name, const char *current_name);
sched_task_cfg load_task_for(const char *login, const char *file_name);

}  // namespace taskrover
