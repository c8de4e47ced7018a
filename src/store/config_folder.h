// SPDX-License-Identifier: MIT
// The configuration folder: found on the first data disk on first use.
#pragma once

#include <string>

namespace taskrover {

// Writes the first existing "<root>[/]HD_<a..z><number>/" into buf; 0, or
// -1 with buf empty when there is none or it does not fit.
int first_hdd_root(char *buf, int buf_size, const char *root, int number);

// The fill step: 0 when sched_task_cfg_dir holds a folder path (found now
// or earlier), -1 when no disk root exists.
int resolve_task_cfg_dir();

// Makes the configuration folder when it is missing (one level, mode 0700);
// 0 when it exists afterwards, -1 with errno set otherwise.
int create_config_folder();

// The number of entries whose name contains ".xml", under the shared store
// lock; 0 for a folder that does not exist yet, -1 on every failure.
int xml_file_count();

// The folder path as it stands in sched_task_cfg_dir, read within its 256
// bytes: a caller may have filled the buffer to its last byte, without NUL.
std::string config_folder_path();

}  // namespace taskrover
