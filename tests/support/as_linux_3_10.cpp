// SPDX-License-Identifier: MIT
// as-linux-3.10 PROGRAM [ARG...]: runs PROGRAM with the system calls of
// Linux 3.10 only (see syscall_filter.h), it and everything it starts, so
// that the suite run under it shows every call without a fallback.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "syscall_filter.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: as-linux-3.10 PROGRAM [ARG...]\n");
        return 2;
    }
    const std::string why = tr_test::act_as_linux_3_10();
    if (!why.empty()) {
        std::fprintf(stderr, "as-linux-3.10: %s\n", why.c_str());
        return 125;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "as-linux-3.10: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
