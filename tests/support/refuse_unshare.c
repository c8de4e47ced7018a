/* SPDX-License-Identifier: MIT */
/* Loaded in front of a test program to stand for a machine that forbids
 * new namespaces (a package build in a chroot or container): unshare()
 * fails there as here. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>

int unshare(int flags) {
    (void)flags;
    errno = EPERM;
    return -1;
}
