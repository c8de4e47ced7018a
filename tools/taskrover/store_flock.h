// SPDX-License-Identifier: MIT
// The store lock as include/taskrover.h tells other programs to take it: a
// flock on the configuration folder itself, opened O_RDONLY | O_DIRECTORY,
// shared to read the folder and exclusive to change it. The library's own
// calls take it through descriptors of their own, and a flock held through
// one open file makes another open file of the same process wait: while the
// tool holds this lock it calls only library functions that take none
// (sched_xml_get_value, sched_xml_load_task_cfg).
#pragma once

#include <string>

namespace taskrover_cli {

class StoreFlock {
public:
    enum class Mode { kShared, kExclusive };

    // Waits about as long as the library's calls do (3 seconds); throws
    // Failure when the folder cannot be opened or the lock is not granted in
    // time. On a file system without flock nothing is locked, as for the
    // library.
    StoreFlock(const std::string &folder, Mode mode);
    ~StoreFlock();
    StoreFlock(const StoreFlock &) = delete;
    StoreFlock &operator=(const StoreFlock &) = delete;

private:
    int fd_ = -1;
};

}  // namespace taskrover_cli
