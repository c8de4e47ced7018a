// SPDX-License-Identifier: MIT
// The task files of the configuration folder each with its own name: what
// the tool names, checks and deletes is the file a record was read from,
// never a file named after the record's stamp (addat), which a file written
// by another program need not match.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "taskrover.h"

namespace taskrover_cli {

struct TaskFile {
    std::string name;     // the entry's name in the folder
    sched_task_cfg task;  // its content, the zero record when it is no task
};

// The entries the library lists as task files (visible names holding
// ".xml"), in name order, read under the shared store lock. The records
// hold the passwords; they are wiped when this goes.
class TaskFiles {
public:
    // Throws Failure when the folder cannot be opened or read, or the store
    // lock is not granted in time.
    explicit TaskFiles(const std::string &folder);
    ~TaskFiles();
    TaskFiles(const TaskFiles &) = delete;
    TaskFiles &operator=(const TaskFiles &) = delete;

    const std::vector<TaskFile> &files() const { return files_; }

private:
    std::vector<TaskFile> files_;
};

// The status element of the task file at path as a number; nothing when the
// file or the element is missing, unreadable or no number. Takes no lock.
std::optional<int> stored_status(const std::string &path);

}  // namespace taskrover_cli
