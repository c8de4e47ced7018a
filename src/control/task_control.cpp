// SPDX-License-Identifier: MIT
// The five task control operations: each checks that the user owns the
// task, then sends one command to the scheduler daemon.
#include "control/task_control.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "control/command_pipe.h"
#include "control/extension_rule.h"
#include "platform/c_boundary.h"
#include "platform/path.h"
#include "platform/unique_handles.h"
#include "store/config_folder.h"
#include "store/field_access.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr size_t kMaxTaskPathLength = TASKROVER_MAX_TASK_PATH;

// Ownership is the exact, case-sensitive whole login, never a prefix.
bool owns(const char *login, std::string_view owner) {
    return login && std::string_view(login) == owner;
}

std::string_view login_of(const sched_task_cfg &task) {
    return std::string_view(task.login_id, ::strnlen(task.login_id, sizeof task.login_id));
}

int send_record(CommandCode code, sched_task_cfg &task) {
    apply_extension_rule(task);
    return write_command(code, &task, int(sizeof task));
}

}  // namespace

int add_task(const char *login, sched_task_cfg task) {
    int count = xml_file_count();
    if (count < 0 || count > TASKROVER_MAX_TASKS) return -1;
    if (!owns(login, login_of(task))) return -1;
    return send_record(kCommandAdd, task);
}

int renew_task(const char *login, sched_task_cfg task) {
    if (!owns(login, login_of(task))) return -1;
    return send_record(kCommandRenew, task);
}

namespace {

// The full path of a task file, or nothing when file_name is not a plain
// name (it could reach outside the folder) or the path would not fit.
std::optional<std::string> task_file_path(const char *file_name) {
    if (!is_plain_name(file_name)) return std::nullopt;
    if (resolve_task_cfg_dir() != 0) return std::nullopt;
    return join_bounded(config_folder_path(), file_name, kMaxTaskPathLength);
}

// Start, stop and remove: the owner is read from the task file; stop and
// remove record the new status in the file before the daemon is told.
int control_stored_task(const char *login, const char *file_name, CommandCode code,
                        std::optional<int> new_status) {
    const std::optional<std::string> found = task_file_path(file_name);
    if (!found) return -1;
    const std::string &path = *found;
    MallocPtr<char> owner(read_element(path.c_str(), "login_id"));
    if (!owner || !owns(login, owner.get())) return -1;
    if (new_status) {
        // The command goes out whatever the update gives, a lack of memory
        // included: the daemon acts on it even when the status could not be
        // recorded.
        guarded(-1, [&] {
            const std::string status = std::to_string(*new_status);
            return update_elements(path.c_str(), {{"status", status.c_str()}});
        });
    }
    return write_command(code, path.data(), int(path.size()));
}

}  // namespace

int start_task(const char *login, const char *file_name) {
    return control_stored_task(login, file_name, kCommandStart, std::nullopt);
}

int stop_task(const char *login, const char *file_name) {
    return control_stored_task(login, file_name, kCommandStop, TASKROVER_STATUS_STOPPED);
}

int remove_task(const char *login, const char *file_name) {
    return control_stored_task(login, file_name, kCommandRemove, TASKROVER_STATUS_REMOVED);
}

}  // namespace taskrover

extern "C" {

int sched_add_task(const char *login, sched_task_cfg task) {
    return taskrover::guarded(-1, [&] { return taskrover::add_task(login, task); });
}

int sched_renew_task(const char *login, sched_task_cfg task) {
    return taskrover::guarded(-1, [&] { return taskrover::renew_task(login, task); });
}

int sched_start_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] { return taskrover::start_task(login, file_name); });
}

int sched_stop_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] { return taskrover::stop_task(login, file_name); });
}

int sched_remove_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] { return taskrover::remove_task(login, file_name); });
}

}  // extern "C"
