/* SPDX-License-Identifier: MIT */
/* A C99 caller of the public header: the records are usable as plain type
 * names, and their sizes are what the daemon and the library agree on. */
#include <string.h>

#include "taskrover.h"

int main(void) {
    sched_task_cfg task;
    test_result verdict;
    smb_path_parts parts;
    memset(&task, 0, sizeof task);
    verdict.result = -1;
    verdict.size = -1;
    memset(&parts, 0, sizeof parts);
    task.next = NULL;
    if (sizeof task != 2504) return 1;
    if ((char *)&task.size - (char *)&task != 288) return 2;
    if ((char *)&task.next - (char *)&task != 2496) return 3;
    if (sizeof parts != 768) return 4;
    if (sizeof sched_task_cfg_dir != 256) return 5;
    if (verdict.result != -1 || verdict.size != -1) return 6;
    return 0;
}
