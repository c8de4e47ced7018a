// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the same private /mnt and /tmp as the test
// suite, so that targets which need files never touch the machine's own, and
// small helpers to turn fuzz input into texts and files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox.h"
#include "taskrover.h"

#define FUZZ_CHECK(cond)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                 \
        }                                                                            \
    } while (0)

namespace fuzz {

// Enters the sandbox once, before the first input.
inline void enter_sandbox(int *argc, char ***argv) { tr_test::enter_sandbox(*argc, *argv); }

// The input as a NUL-terminated text (cut at its first NUL, as C would).
inline std::string as_text(const uint8_t *data, size_t size) {
    std::string s(reinterpret_cast<const char *>(data), size);
    return s.substr(0, s.find('\0'));
}

inline void write_whole(const std::string &path, const uint8_t *data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
}

// True when a fixed-width text field ends with a NUL inside its width.
template <size_t N>
bool terminated(const char (&field)[N]) {
    return memchr(field, '\0', N) != nullptr;
}

}  // namespace fuzz
