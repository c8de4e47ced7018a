// SPDX-License-Identifier: MIT
// Where the tasks are: the configuration folder (given with --store or found
// on the first data disk, as the library itself would find it), the task
// files in it, and the scheduler daemon's pipe.
#pragma once

#include <optional>
#include <string>

namespace taskrover_cli {

// The daemon's pipe, as the library writes to it.
extern const char *const kSchedulerPipe;

// Makes dir (a "/" is added when missing) the configuration folder for every
// later library call. Throws UsageError when it does not fit.
void use_store_folder(const std::string &dir);

// The configuration folder path, ending with "/". Without --store the first
// data disk decides (/mnt/HD_a4/ to /mnt/HD_z4/); throws Failure when there is
// none.
std::string store_folder();

// Throws UsageError unless name is a plain file name (not empty, ".", ".."
// and without '/'), which is all a task file name can be.
void require_plain_file_name(const std::string &name);

// The configuration folder, after making sure that it exists, is a folder
// and can be read: throws Failure ("no such folder", "not a folder",
// "permission denied") with the path otherwise. Every subcommand that reads
// the store starts here, since the library's listing and name check cannot
// tell an unreadable folder from an empty one.
std::string readable_store();

// The configuration folder as readable_store() gives it, or nothing when it
// is not there yet on a disk that is set up for tasks (the folder's parent
// .systemfile/ is there): the store is made by the first add, and until then
// holds no task. Any other missing folder is an error, as there.
std::optional<std::string> store_if_made();

// The full path of the task file name; throws Failure naming the file and
// the folder when it does not exist or cannot be looked at.
std::string existing_task_file(const std::string &name);

// Throws Failure unless the file's login_id is login.
void require_owner(const std::string &path, const std::string &login);

// Throws Failure unless the daemon's pipe exists and is a pipe.
void require_scheduler_pipe();

// The message for a scheduler command that the library could not send,
// from the errno it left: no reader (ENXIO), a pipe that stayed full
// (EAGAIN), or the write's own error.
std::string send_failure(const std::string &command, int error);

// "<addat as 20 digits>.xml", the name of a task's file.
std::string task_file_name(unsigned long long addat);

}  // namespace taskrover_cli
