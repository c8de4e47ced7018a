// SPDX-License-Identifier: MIT
// The table that list prints: a header, one line per task and a total
// line, in columns as wide as their widest text on the screen. On a
// terminal the free-text cells (name, owner, source, destination) are cut
// to a bound, so that one long text does not push every row off the screen;
// elsewhere (a pipe, a file) every cell is whole.
#pragma once

#include <string>
#include <vector>

#include "taskrover.h"

namespace taskrover_cli {

// A task as list shows it: the file it was read from and its record.
struct ListedTask {
    std::string file;
    const sched_task_cfg *task;
};

// name, file, owner, type, status, percent, speed, size, source and
// destination; capped: on a terminal.
std::string task_table(const std::vector<ListedTask> &tasks, bool capped);

// "3 tasks", with the removed tasks left out said after it.
std::string task_total_line(size_t shown, size_t removed_left_out);

// shown (a printable() text) cut to at most columns on the screen, ending
// in "…" when cut; whole escapes (\xHH, \\) and characters only.
std::string cut_to_width(const std::string &shown, size_t columns);

}  // namespace taskrover_cli
