/* SPDX-License-Identifier: MIT */
/*
 * The floor of a local source test: a small static program that looks at
 * one path with stat and ends. Forking, executing it and waiting for it is
 * all the work that no source test can do without.
 */
#include <sys/stat.h>

int main(int argc, char **argv) {
    struct stat st;
    return argc == 2 && stat(argv[1], &st) == 0 ? 0 : 1;
}
