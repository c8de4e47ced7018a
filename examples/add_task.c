/* SPDX-License-Identifier: MIT */
/*
 * add_task: adds a download task as the tool does, in the order that keeps
 * the store and the daemon in step:
 *
 *   1. check the name (check_task_name) and the room (get_xml_file_cnt),
 *   2. write the task file (sched_xml_create_task_cfg): sched_add_task()
 *      writes none,
 *   3. send the add command (sched_add_task); when it cannot be sent, the
 *      file is deleted again, since the daemon would never learn of it.
 *
 * Programs that add tasks from several processes at once hold a lock of
 * their own around steps 1 and 2 (see taskrover.h); this example takes the
 * one the taskrover tool takes, a flock on ".taskrover-add.lock" in the
 * configuration folder.
 *
 *   add_task LOGIN NAME SOURCE DESTINATION
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <taskrover.h>

static void put(char *field, size_t size, const char *text) {
    memset(field, 0, size);
    strncpy(field, text, size - 1);
}

int main(int argc, char **argv) {
    sched_task_cfg task;
    struct timeval now;
    char path[512];
    int lock, count;
    if (argc != 5) {
        fprintf(stderr, "usage: add_task LOGIN NAME SOURCE DESTINATION\n");
        return 2;
    }
    if (sched_create_config_folder() != 0) {
        fprintf(stderr, "add_task: no configuration folder: %s\n", strerror(errno));
        return 1;
    }
    memset(&task, 0, sizeof task); /* padding and next stay zero */
    put(task.login_id, sizeof task.login_id, argv[1]);
    put(task.task_name, sizeof task.task_name, argv[2]);
    put(task.src, sizeof task.src, argv[3]);
    put(task.dst, sizeof task.dst, argv[4]);
    task.size = -1;

    snprintf(path, sizeof path, "%s.taskrover-add.lock", sched_task_cfg_dir);
    lock = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        fprintf(stderr, "add_task: cannot take the add lock %s\n", path);
        return 1;
    }
    if (check_task_name(task.task_name, "") != 0) {
        fprintf(stderr, "add_task: the name is taken (or the store cannot be read)\n");
        return 1;
    }
    count = get_xml_file_cnt();
    if (count < 0 || count >= 50) {
        fprintf(stderr, "add_task: the store is full or cannot be counted\n");
        return 1;
    }
    /* The stamp names the file: milliseconds, moved on while one exists. */
    gettimeofday(&now, NULL);
    task.addat = (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_usec / 1000;
    for (;;) {
        snprintf(path, sizeof path, "%s%020llu.xml", sched_task_cfg_dir,
                 (unsigned long long)task.addat);
        if (access(path, F_OK) != 0) break;
        ++task.addat;
    }
    if (sched_xml_create_task_cfg(task) != 0) {
        fprintf(stderr, "add_task: cannot write %s: %s\n", path, strerror(errno));
        return 1;
    }
    close(lock); /* the file is in place: the name is taken for everyone */

    if (sched_add_task(task.login_id, task) != 0) {
        int error = errno;
        unlink(path);
        fprintf(stderr, "add_task: the scheduler did not take it: %s\n",
                error == ENXIO ? "no scheduler is reading its pipe" : strerror(error));
        return 1;
    }
    printf("%020llu.xml\n", (unsigned long long)task.addat);
    return 0;
}
