/* SPDX-License-Identifier: MIT */
/*
 * check_source: tests whether a download source can be reached, the way a
 * back end does it without blocking: sched_test_download() starts the test
 * in a child process and returns at once. The caller then
 *
 *   - polls get_test_result() until the verdict is there,
 *   - reaps the child (the library keeps no handle of it: waitpid(-1) with
 *     WNOHANG here; a daemon would rather set SIGCHLD to SIG_IGN),
 *   - asks get_test_reason() why, for a source that is not reachable,
 *   - removes the verdict, and its reason, with remove_result().
 *
 *   check_source SOURCE [folder]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <taskrover.h>

int main(int argc, char **argv) {
    char id[64];
    test_result verdict;
    int polls;
    if (argc < 2) {
        fprintf(stderr, "usage: check_source SOURCE [folder]\n");
        return 2;
    }
    snprintf(id, sizeof id, "example-%ld", (long)getpid());
    remove_result(id); /* an old verdict under this id must not count */
    if (sched_test_download(id, argv[1], argc > 2 && strcmp(argv[2], "folder") == 0, NULL, NULL,
                            NULL) != 0) {
        fprintf(stderr, "check_source: the test did not start\n");
        return 1;
    }
    for (polls = 0; polls < 600; ++polls) { /* a minute at most */
        struct timespec pause = {0, 100 * 1000 * 1000};
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        } /* the test child, once it has ended */
        if (get_test_result(id, &verdict) == 0) break;
        nanosleep(&pause, NULL);
    }
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
    if (polls == 600) {
        fprintf(stderr, "check_source: no verdict within a minute\n");
        remove_result(id);
        return 1;
    }
    if (verdict.result != 0) {
        char *reason = get_test_reason(id); /* null when the test knows none */
        printf("not reachable%s%s\n", reason ? ": " : "", reason ? reason : "");
        free(reason);
        remove_result(id);
        return 1;
    }
    remove_result(id);
    printf("reachable, size %lld\n", (long long)verdict.size);
    return 0;
}
