/* SPDX-License-Identifier: MIT */
/*
 * stop_task: stops one task of its owner. sched_stop_task() checks the
 * owner, writes the status 6 into the task file and then sends the stop
 * command; -1 says that one of these failed, and errno which.
 *
 *   stop_task LOGIN FILE
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <taskrover.h>

int main(int argc, char **argv) {
    char path[512];
    char *status;
    if (argc != 3) {
        fprintf(stderr, "usage: stop_task LOGIN FILE\n");
        return 2;
    }
    errno = 0;
    if (sched_stop_task(argv[1], argv[2]) != 0) {
        fprintf(stderr, "stop_task: not stopped: %s\n",
                errno == ENXIO ? "no scheduler is reading its pipe"
                : errno        ? strerror(errno)
                               : "no such task of this user");
        return 1;
    }
    snprintf(path, sizeof path, "%s%s", sched_task_cfg_dir, argv[2]);
    status = sched_xml_get_value(path, "status"); /* malloc()ed, or null */
    printf("stopped %s (status %s)\n", argv[2], status ? status : "?");
    free(status);
    return 0;
}
