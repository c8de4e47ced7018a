/* SPDX-License-Identifier: MIT */
/*
 * list_tasks: the tasks of one user, as the web back end lists them.
 *
 *   list_tasks LOGIN [SCHED_TYPE]
 *
 * sched_load_task_list() gives null both for "no task" and for a failure;
 * errno, cleared before the call, tells them apart. Entries of the folder
 * that are no task come back as zero records and are skipped. The records
 * hold passwords: only names and states are printed (removed, stopped, or
 * "status N" for the values the library gives no name), and the list is
 * released with sched_free_task_list().
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <taskrover.h>

int main(int argc, char **argv) {
    sched_task_cfg *list, *task;
    int count = 0;
    if (argc < 2) {
        fprintf(stderr, "usage: list_tasks LOGIN [SCHED_TYPE]\n");
        return 2;
    }
    errno = 0;
    list = sched_load_task_list(argv[1], argc > 2 ? atoi(argv[2]) : 0);
    if (!list && errno != 0) {
        fprintf(stderr, "list_tasks: cannot list the tasks: %s\n", strerror(errno));
        return 1;
    }
    for (task = list; task; task = task->next) {
        char status[32];
        if (task->addat == 0 && task->login_id[0] == '\0') continue; /* no task file */
        /* Names only for what the library defines; any other status is its number. */
        if (task->status == TASKROVER_STATUS_STOPPED)
            snprintf(status, sizeof status, "stopped");
        else if (task->status == TASKROVER_STATUS_REMOVED)
            snprintf(status, sizeof status, "removed");
        else
            snprintf(status, sizeof status, "status %d", (int)task->status);
        printf("%020llu.xml  %-9s  %s\n", (unsigned long long)task->addat, status, task->task_name);
        ++count;
    }
    sched_free_task_list(list);
    printf("%d task%s\n", count, count == 1 ? "" : "s");
    return 0;
}
