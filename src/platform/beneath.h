// SPDX-License-Identifier: MIT
// Opening a path that must stay beneath a folder: a ".." that climbs above
// it and a symbolic link that leads out of it are refused, so that what the
// caller learns about the opened entry speaks of that folder's tree only.
#pragma once

#include <string>

#include "platform/unique_handles.h"

namespace taskrover {

enum class BeneathMode {
    // openat2 with RESOLVE_BENEATH where the kernel has it (Linux 5.6 and
    // later): links inside the folder are followed, except a final one.
    best,
    // What kernels without openat2 get: one segment at a time, no link
    // followed at any step, a ".." refused by its text when it would climb
    // above the folder.
    no_links,
};

// An O_PATH descriptor of path (relative to folder_fd; empty, or slashes
// alone, for the folder itself: leading slashes stand for the folder), a
// final symbolic link opened as the link itself; an empty one when path
// cannot be opened beneath folder_fd (errno says why).
UniqueFd open_beneath(int folder_fd, const std::string &path, BeneathMode mode = BeneathMode::best);

}  // namespace taskrover
