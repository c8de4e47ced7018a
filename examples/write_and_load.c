/* SPDX-License-Identifier: MIT */
/*
 * write_and_load: writes one download task for a user as a task file, loads
 * it back, prints the loaded record's fields and then the task file itself.
 *
 *   write_and_load LOGIN [FOLDER]
 *
 * Without FOLDER the library finds the configuration folder on the first
 * data disk (/mnt/HD_a4/ .. /mnt/HD_z4/, which must have a ".systemfile"
 * folder); with FOLDER the task file goes there instead.
 *
 * Exit status: 0 when the loaded record matches what was written, 1 when the
 * task could not be written, 2 when it did not load back as written.
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "taskrover.h"

static void put_text(char *field, size_t width, const char *text) {
    memset(field, 0, width);
    strncpy(field, text, width - 1);
}
#define PUT(task, field, text) put_text((task).field, sizeof(task).field, (text))

static sched_task_cfg example_task(const char *login) {
    sched_task_cfg task;
    memset(&task, 0, sizeof task);
    PUT(task, task_name, "nightly image");
    task.sched_type = 1;
    task.status = 0;
    task.dl_type = 0;
    task.incremental = 1;
    task.recur_type = 2;
    task.recur_date = 15;
    task.size = -1;
    task.addat = (uint64_t)time(NULL);
    PUT(task, login_id, login);
    PUT(task, src, "ftp://files.example/pub/disk image.iso");
    PUT(task, src_user, "anonymous");
    PUT(task, src_passwd, "guest@example");
    PUT(task, dst, "/mnt/HD_a4/Downloads");
    PUT(task, dst_user, login);
    PUT(task, dst_passwd, "not-a-real-password");
    PUT(task, execat, "02:30");
    PUT(task, rename, "image.iso");
    PUT(task, charset, "UTF-8");
    PUT(task, comment, "weekly <backup> & more");
    return task;
}

/* Passwords are shown by length only. */
static void print_record(const sched_task_cfg *t) {
    printf("  task_name   %s\n", t->task_name);
    printf("  login_id    %s\n", t->login_id);
    printf("  sched_type  %d\n", (int)t->sched_type);
    printf("  status      %d\n", (int)t->status);
    printf("  dl_type     %d\n", (int)t->dl_type);
    printf("  incremental %d\n", (int)t->incremental);
    printf("  recur_type  %d\n", (int)t->recur_type);
    printf("  recur_date  %d\n", (int)t->recur_date);
    printf("  percent     %d\n", (int)t->percent);
    printf("  speed       %d\n", (int)t->speed);
    printf("  size        %lld\n", (long long)t->size);
    printf("  addat       %llu\n", (unsigned long long)t->addat);
    printf("  src         %s\n", t->src);
    printf("  src_user    %s\n", t->src_user);
    printf("  src_passwd  (%u characters)\n", (unsigned)strlen(t->src_passwd));
    printf("  dst         %s\n", t->dst);
    printf("  dst_user    %s\n", t->dst_user);
    printf("  dst_passwd  (%u characters)\n", (unsigned)strlen(t->dst_passwd));
    printf("  execat      %s\n", t->execat);
    printf("  rename      %s\n", t->rename);
    printf("  charset     %s\n", t->charset);
    printf("  comment     %s\n", t->comment);
}

static int print_file(const char *path) {
    FILE *file = fopen(path, "r");
    char line[4096];
    if (!file) return -1;
    while (fgets(line, sizeof line, file)) fputs(line, stdout);
    fclose(file);
    return 0;
}

int main(int argc, char **argv) {
    sched_task_cfg task, loaded;
    char path[512];
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s LOGIN [FOLDER]\n", argv[0]);
        return 64;
    }
    if (argc == 3) {
        /* A folder set before the first call is used as it stands. */
        size_t length = strlen(argv[2]);
        if (length == 0 || length + 2 > sizeof sched_task_cfg_dir) {
            fprintf(stderr, "folder name too long\n");
            return 64;
        }
        snprintf(sched_task_cfg_dir, sizeof sched_task_cfg_dir, "%s%s", argv[2],
                 argv[2][length - 1] == '/' ? "" : "/");
    }

    task = example_task(argv[1]);
    if (sched_xml_create_task_cfg(task) != 0) {
        fprintf(stderr, "could not write the task (is there a disk with a .systemfile folder?)\n");
        return 1;
    }
    snprintf(path, sizeof path, "%s%020llu.xml", sched_task_cfg_dir,
             (unsigned long long)task.addat);
    printf("wrote %s (%d task files in %s)\n\n", path, get_xml_file_cnt(), sched_task_cfg_dir);

    loaded = sched_xml_load_task_cfg(path);
    printf("loaded record:\n");
    print_record(&loaded);

    printf("\ntask file:\n");
    if (print_file(path) != 0) return 2;

    /* The loaded record is the written one: speed and percent start at 0. */
    task.speed = 0;
    task.percent = 0;
    if (memcmp(&task, &loaded, sizeof task) != 0) {
        fprintf(stderr, "the loaded record differs from the written one\n");
        return 2;
    }
    printf("\nthe loaded record equals the written one\n");
    return 0;
}
