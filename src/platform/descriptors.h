// SPDX-License-Identifier: MIT
// Small descriptor jobs that several parts of the library share.
#pragma once

#include <string_view>

namespace taskrover {

// Writes all of data, going on after short writes and interruptions.
bool write_all(int fd, std::string_view data);

// Closes every descriptor from first upwards. Safe between fork and exec
// (only system calls): close_range where the kernel has it, else a loop up to
// the descriptor limit.
void close_descriptors_from(int first);

// fd moved to a number above 2 (close-on-exec), the old number closed; -1 on
// failure (fd closed). A caller that runs with standard input, output or
// error closed gets pipes and files numbered 0 to 2, which a child's
// redirection of its own 0, 1 and 2 would otherwise overwrite.
int above_standard_descriptors(int fd);

}  // namespace taskrover
