// SPDX-License-Identifier: MIT
// The read side of the task store as a management back end uses it for a
// logged-in user: list tasks, check that a task name is free, and load one
// task for its owner while leaving a verdict on the ownership behind.
#include "store/task_listing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/c_boundary.h"
#include "platform/path.h"
#include "platform/unique_handles.h"
#include "probe/result_file.h"
#include "store/config_folder.h"
#include "store/folder_entries.h"
#include "store/hex_codec.h"
#include "store/stale_temporaries.h"
#include "store/task_file.h"
#include "store/task_file_batch.h"
#include "store/task_file_scan.h"
#include "store/xml_document.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr int kEveryTask = TASKROVER_LIST_EVERY_TASK;
// The longest task file path built from the folder and an entry name: the
// folder path (255 characters at most) and any entry name (NAME_MAX) fit.
constexpr size_t kMaxTaskPath = TASKROVER_MAX_TASK_PATH;
static_assert(sizeof sched_task_cfg_dir - 1 + NAME_MAX <= kMaxTaskPath,
              "every entry of the folder has a path within the limit");

bool contains(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

// Every entry of a listing is considered whose name contains ".xml"
// anywhere, as the task file count does.
bool listed_as_task_file(const std::string &name) { return contains(name, ".xml"); }

// The name check searches only names that also hold "00000", which every
// task file of today's stamps does.
bool searched_for_task_name(const std::string &name) {
    return listed_as_task_file(name) && contains(name, "00000");
}

// The folder path, or nothing when no disk root exists.
std::optional<std::string> task_folder() {
    if (resolve_task_cfg_dir() != 0) return std::nullopt;
    return config_folder_path();
}

// The record of one task file; the zero record when it cannot be read as one.
sched_task_cfg load_record(TaskFileBatch &batch, const std::optional<std::string> &path) {
    if (!path) return zero_record();
    RecordScan scan;
    XmlDocPtr doc = batch.parse(*path, &scan);
    if (scan.claimed()) return scan.record();
    if (!doc) return zero_record();
    return record_from_document(doc.get());
}

bool kept_by_filter(const sched_task_cfg &task, const char *login, int sched_type) {
    if (sched_type == kEveryTask) return true;
    return task.status != TASKROVER_STATUS_REMOVED && task.sched_type == sched_type &&
           std::strcmp(task.login_id, login) == 0;
}

}  // namespace

sched_task_cfg *free_task_list(sched_task_cfg *list) {
    while (list) {
        sched_task_cfg *next = list->next;
        std::free(list);
        list = next;
    }
    return nullptr;
}

namespace {

// Builds the caller's list node by node; releases what it holds unless the
// list is handed over.
class TaskListBuilder {
public:
    TaskListBuilder() = default;
    TaskListBuilder(const TaskListBuilder &) = delete;
    TaskListBuilder &operator=(const TaskListBuilder &) = delete;
    ~TaskListBuilder() { free_task_list(first_); }

    bool append(const sched_task_cfg &task) {
        // Every byte is copied, padding included, so nothing is left to zero.
        auto *node = static_cast<sched_task_cfg *>(std::malloc(sizeof(sched_task_cfg)));
        if (!node) return false;
        std::memcpy(node, &task, sizeof task);
        node->next = nullptr;
        if (last_)
            last_->next = node;
        else
            first_ = node;
        last_ = node;
        return true;
    }
    sched_task_cfg *release() {
        last_ = nullptr;
        return std::exchange(first_, nullptr);
    }

private:
    sched_task_cfg *first_ = nullptr;
    sched_task_cfg *last_ = nullptr;
};

}  // namespace

sched_task_cfg *load_task_list(const char *login, int sched_type) {
    if (sched_type != kEveryTask && login == nullptr) return nullptr;
    std::optional<std::string> folder = task_folder();
    if (!folder) return nullptr;
    // Shared while the folder is read: a writer's rename between two reads
    // of the folder could otherwise hide a task that is there throughout.
    StoreLock lock;
    if (!lock.take(*folder, LockMode::kShared)) return nullptr;
    bool saw_temporary = false;
    std::optional<std::vector<std::string>> names =
        visible_entry_names(folder->c_str(), &saw_temporary);
    if (!names) return nullptr;

    TaskFileBatch batch;
    TaskListBuilder list;
    for (const std::string &name : *names) {
        if (!listed_as_task_file(name)) continue;
        sched_task_cfg task = load_record(batch, join_bounded(*folder, name, kMaxTaskPath));
        if (!kept_by_filter(task, login, sched_type)) continue;
        // Out of memory: a partial list would look like a whole one, so the
        // listing fails as a whole.
        if (!list.append(task)) return nullptr;
    }
    if (saw_temporary) remove_stale_temporaries_after_read(lock, *folder);
    return list.release();
}

namespace {

// The decoded task_name of a task file, as field access reads it: the
// first element of that name; nothing when there is none or the file cannot
// be read.
std::optional<std::string> stored_task_name(TaskFileBatch &batch, const std::string &path) {
    ElementScan scan("task_name");
    XmlDocPtr doc = batch.parse(path, &scan);
    XmlText content;
    const char *text = nullptr;
    if (scan.claimed()) {
        text = scan.text();
    } else if (xmlNode *element = first_child_named(task_root(doc.get()), "task_name")) {
        content.reset(xmlNodeGetContent(element));
        text = reinterpret_cast<const char *>(content.get());
    }
    if (!text) return std::nullopt;
    MallocPtr<char> decoded(hex_decode_text(text));
    if (!decoded) return std::nullopt;
    return std::string(decoded.get());
}

// True when a task file among names of folder holds name as its task name.
bool name_is_stored(const std::string &folder, const std::vector<std::string> &names,
                    const char *name) {
    TaskFileBatch batch;
    for (const std::string &entry : names) {
        if (!searched_for_task_name(entry)) continue;
        std::optional<std::string> path = join_bounded(folder, entry, kMaxTaskPath);
        if (!path) continue;
        std::optional<std::string> stored = stored_task_name(batch, *path);
        if (stored && *stored == name) return true;
    }
    return false;
}

}  // namespace

int check_name(const char *name, const char *current_name) {
    if (name == nullptr) return -1;
    if (current_name != nullptr && std::strcmp(name, current_name) == 0) return 0;
    std::optional<std::string> folder = task_folder();
    if (!folder) return -1;
    // A folder that does not exist holds no name; one that exists but
    // cannot be opened or read (no access, the lock's wait ran out) may
    // hold any, so the name is not called free.
    StoreLock lock;
    if (!lock.take(*folder, LockMode::kShared)) return errno == ENOENT ? 0 : -1;
    bool saw_temporary = false;
    std::optional<std::vector<std::string>> names =
        visible_entry_names(folder->c_str(), &saw_temporary);
    if (!names) return -1;

    const bool taken = name_is_stored(*folder, *names, name);
    if (saw_temporary) remove_stale_temporaries_after_read(lock, *folder);
    return taken ? -1 : 0;
}

sched_task_cfg load_task_for(const char *login, const char *file_name) {
    std::optional<std::string> folder = task_folder();
    if (!folder || login == nullptr) return zero_record();
    // A name that is not one entry of the folder ("../x", "/etc/x", "")
    // could reach a file outside it: it names no task.
    std::optional<std::string> path;
    if (is_plain_name(file_name)) path = join_bounded(*folder, file_name, kMaxTaskPath);

    sched_task_cfg task = zero_record();
    {
        StoreLock lock;
        // The wait ran out: no verdict, as nothing was learned. A missing
        // folder is a missing task, as before.
        if (!lock.take(*folder, LockMode::kShared) && errno != ENOENT) return zero_record();
        TaskFileBatch batch;
        task = load_record(batch, path);
    }
    bool owned = std::strcmp(task.login_id, login) == 0;
    // A verdict that cannot be written (no scratch folder, a login that
    // names no result file, no memory) changes nothing for the caller.
    guarded(-1, [&] { return write_cfg_verdict(login, owned ? 0 : -1); });
    return owned ? task : zero_record();
}

}  // namespace taskrover

extern "C" {

sched_task_cfg *sched_load_task_list(const char *login, int sched_type) {
    return taskrover::guarded<sched_task_cfg *>(nullptr, [&] {
        return taskrover::load_task_list(login, sched_type);
    });
}

sched_task_cfg *sched_free_task_list(sched_task_cfg *list) {
    return taskrover::guarded<sched_task_cfg *>(nullptr,
                                                [&] { return taskrover::free_task_list(list); });
}

int check_task_name(const char *name, const char *current_name) {
    return taskrover::guarded(-1, [&] { return taskrover::check_name(name, current_name); });
}

sched_task_cfg sched_load_task(const char *login, const char *file_name) {
    return taskrover::guarded(taskrover::zero_record(),
                              [&] { return taskrover::load_task_for(login, file_name); });
}

}  // extern "C"
