/* SPDX-License-Identifier: MIT */
/* A C99 caller of the public header: the records are usable as plain type
 * names, and their sizes are what the daemon and the library agree on, as
 * are the fixed names, codes and limits. The rest of the suite uses the
 * header's constants, so their values are pinned here, once. */
#include <stdio.h>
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
    if (strcmp(TASKROVER_SCRATCH_FOLDER, "/tmp/taskrover") != 0) return 7;
    if (strcmp(TASKROVER_COMMAND_PIPE, "/tmp/taskrover/taskrov.fifo") != 0) return 8;
    if (strcmp(TASKROVER_RESULT_PREFIX, "/tmp/taskrover/sched_result_") != 0) return 9;
    if (strcmp(TASKROVER_MOUNT_POINT_PREFIX, "/tmp/taskrover/sched_test_mp_") != 0) return 10;
    if (strcmp(TASKROVER_DISK_ROOT, "/mnt/") != 0 || TASKROVER_DISK_NUMBER != 4) return 11;
    if (strcmp(TASKROVER_CONFIG_SUBFOLDER, ".systemfile/schedcfgs/") != 0) return 12;
    {
        char name[32];
        snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT, 1234567890ULL);
        if (strcmp(name, "00000000001234567890.xml") != 0) return 13;
        if (strlen(name) != TASKROVER_TASK_FILE_NAME_LENGTH) return 14;
    }
    if (TASKROVER_MAX_TASK_PATH != 511 || TASKROVER_MAX_TASKS != 50) return 15;
    if (TASKROVER_STATUS_REMOVED != 5 || TASKROVER_STATUS_STOPPED != 6) return 16;
    if (TASKROVER_LIST_EVERY_TASK != 2) return 17;
    if (TASKROVER_CMD_ADD != 0 || TASKROVER_CMD_RENEW != 1 || TASKROVER_CMD_REMOVE != 2 ||
        TASKROVER_CMD_STOP != 4 || TASKROVER_CMD_START != 5)
        return 18;
    if (TASKROVER_COMMAND_HEADER_SIZE != 8) return 19;
    return 0;
}
