// SPDX-License-Identifier: MIT
// Task control: the five operations that check the user's ownership of a
// task and then send one command to the scheduler daemon.
#pragma once

#include "taskrover.h"

namespace taskrover {

// The operations of the C interface (sched_add_task, sched_renew_task,
// sched_start_task, sched_stop_task, sched_remove_task), with their results.
int add_task(const char *login, sched_task_cfg task);
int renew_task(const char *login, sched_task_cfg task);
int start_task(const char *login, const char *file_name);
int stop_task(const char *login, const char *file_name);
int remove_task(const char *login, const char *file_name);

}  // namespace taskrover
