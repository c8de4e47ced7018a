// SPDX-License-Identifier: MIT
// Reading a whole file that must be a regular file: a FIFO planted under its
// name must not block the caller, a device such as /dev/zero never ends, and
// a stray giant file under a name the library reads must cost nothing.
#pragma once

#include <cstddef>
#include <string>

namespace taskrover {

// Replaces content with the whole file at path. False when it is no regular
// file, cannot be read, or holds more than max_bytes (then errno is EFBIG and
// nothing of it is read: its size alone decides, and a file that grows past
// the bound while it is read fails the same way). content's capacity is
// reused, so a caller reading many files in a row allocates once.
bool read_regular_file(const char *path, std::string &content, size_t max_bytes);

// The same for the entry name of the folder open as folder_fd, which is
// opened without following a link: a link under that name fails (ELOOP).
bool read_regular_file_at(int folder_fd, const char *name, std::string &content, size_t max_bytes);

// Replaces content with what fd holds from its current offset to its end,
// or with its first max_bytes bytes when it holds more. False on a read
// error (content is then empty).
bool read_up_to(int fd, std::string &content, size_t max_bytes);

}  // namespace taskrover
