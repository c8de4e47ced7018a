// Reading a whole file that must be a regular file: a FIFO planted under its
// name must not block the caller, and a device such as /dev/zero never ends.
#pragma once

#include <string>

namespace taskrover {

// Replaces content with the whole file at path. False when it is no regular
// file or cannot be read. content's capacity is reused, so a caller reading
// many files in a row allocates once.
bool read_regular_file(const char *path, std::string &content);

}  // namespace taskrover
