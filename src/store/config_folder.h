// SPDX-License-Identifier: MIT
// The configuration folder: found on the first data disk on first use.
#pragma once

#include <string>

extern "C" {
// The fill step: 0 when sched_task_cfg_dir holds a folder path (found now
// or earlier), -1 when no disk root exists. Internal: not exported.
int sched_resolve_task_cfg_dir(void);
}

namespace taskrover {

// The folder path as it stands in sched_task_cfg_dir, read within its 256
// bytes: a caller may have filled the buffer to its last byte, without NUL.
std::string config_folder_path();

}  // namespace taskrover
