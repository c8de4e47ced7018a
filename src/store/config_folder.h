// The configuration folder: found on the first data disk on first use.
#pragma once

extern "C" {
// The fill step: 0 when sched_task_cfg_dir holds a folder path (found now
// or earlier), -1 when no disk root exists. Internal: not exported.
int sched_resolve_task_cfg_dir(void);
}
