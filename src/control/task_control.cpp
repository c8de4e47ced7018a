// SPDX-License-Identifier: MIT
// The five task control operations: each checks that the user owns the
// task, then sends one command to the scheduler daemon.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "control/command_pipe.h"
#include "control/extension_rule.h"
#include "store/config_folder.h"
#include "taskrover.h"
#include "platform/c_boundary.h"
#include "platform/path.h"
#include "platform/unique_handles.h"

namespace taskrover {
namespace {

// More task files than this refuse an add; exactly this many still allow it.
constexpr int kTaskLimit = 50;
// The longest task file path that start, stop and remove build.
constexpr size_t kMaxTaskPathLength = 511;

// Ownership is the exact, case-sensitive whole login, never a prefix.
bool owns(const char *login, std::string_view owner) {
    return login && std::string_view(login) == owner;
}

std::string_view login_of(const sched_task_cfg &task) {
    return std::string_view(task.login_id, ::strnlen(task.login_id, sizeof task.login_id));
}

int send_record(CommandCode code, sched_task_cfg &task) {
    apply_extension_rule(task);
    return send_command(code, &task, int(sizeof task));
}

int add_task(const char *login, sched_task_cfg task) {
    int count = get_xml_file_cnt();
    if (count < 0 || count > kTaskLimit) return -1;
    if (!owns(login, login_of(task))) return -1;
    return send_record(kCommandAdd, task);
}

int renew_task(const char *login, sched_task_cfg task) {
    if (!owns(login, login_of(task))) return -1;
    return send_record(kCommandRenew, task);
}

// The full path of a task file, or nothing when file_name is not a plain
// name (it could reach outside the folder) or the path would not fit.
std::optional<std::string> task_file_path(const char *file_name) {
    if (!is_plain_name(file_name)) return std::nullopt;
    if (sched_resolve_task_cfg_dir() != 0) return std::nullopt;
    return join_bounded(config_folder_path(), file_name, kMaxTaskPathLength);
}

// Start, stop and remove: the owner is read from the task file; stop and
// remove record the new status in the file before the daemon is told.
int control_stored_task(const char *login, const char *file_name, CommandCode code,
                        const char *new_status) {
    std::optional<std::string> path = task_file_path(file_name);
    if (!path) return -1;
    MallocPtr<char> owner(sched_xml_get_value(path->c_str(), "login_id"));
    if (!owner || !owns(login, owner.get())) return -1;
    if (new_status)
        // The command goes out whatever the update gives: the daemon acts
        // on it even when the status could not be recorded.
        sched_xml_update_value(path->c_str(), "status", new_status, static_cast<char *>(nullptr));
    // The analyzer takes the variadic update above for one that may reallocate the path.
    return send_command(code, path->data(), int(path->size()));  // NOLINT(clang-analyzer-cplusplus.InnerPointer)
}

}  // namespace
}  // namespace taskrover

extern "C" {

int sched_add_task(const char *login, sched_task_cfg task) {
    return taskrover::guarded(-1, [&] { return taskrover::add_task(login, task); });
}

int sched_renew_task(const char *login, sched_task_cfg task) {
    return taskrover::guarded(-1, [&] { return taskrover::renew_task(login, task); });
}

int sched_start_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] {
        return taskrover::control_stored_task(login, file_name, taskrover::kCommandStart, nullptr);
    });
}

int sched_stop_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] {
        return taskrover::control_stored_task(login, file_name, taskrover::kCommandStop, "6");
    });
}

int sched_remove_task(const char *login, const char *file_name) {
    return taskrover::guarded(-1, [&] {
        return taskrover::control_stored_task(login, file_name, taskrover::kCommandRemove, "5");
    });
}

}  // extern "C"
