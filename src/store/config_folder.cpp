// SPDX-License-Identifier: MIT
// The configuration folder: ".systemfile/schedcfgs/" on the first data disk,
// /mnt/HD_a4/ .. /mnt/HD_z4/. Its path is found on first use and kept in
// sched_task_cfg_dir for the life of the process.
#include "store/config_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/c_boundary.h"
#include "platform/unique_handles.h"
#include "store/stale_temporaries.h"
#include "store/store_lock.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr const char kDiskRootFolder[] = TASKROVER_DISK_ROOT;
constexpr int kDiskNumber = TASKROVER_DISK_NUMBER;
constexpr const char kConfigSubfolder[] = TASKROVER_CONFIG_SUBFOLDER;

// A candidate ends with "/", so a plain file of that name does not count;
// an empty mount-point folder does (only existence is tested).
bool folder_exists(const char *path_with_slash) {
    struct stat st;
    return ::stat(path_with_slash, &st) == 0;
}

}  // namespace

int first_hdd_root(char *buf, int buf_size, const char *root, int number) {
    if (!buf || buf_size <= 0) return -1;
    if (!root) {
        buf[0] = '\0';
        return -1;
    }
    size_t root_length = std::strlen(root);
    const char *separator = (root_length > 0 && root[root_length - 1] == '/') ? "" : "/";
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        int n =
            std::snprintf(buf, size_t(buf_size), "%s%sHD_%c%d/", root, separator, letter, number);
        // A candidate that does not fit is no candidate: testing its cut-off
        // form could find some other path.
        if (n < 0 || n >= buf_size) break;
        if (folder_exists(buf)) return 0;
    }
    buf[0] = '\0';
    return -1;
}

int resolve_task_cfg_dir() {
    if (sched_task_cfg_dir[0] != '\0') return 0;
    if (first_hdd_root(sched_task_cfg_dir, sizeof sched_task_cfg_dir, kDiskRootFolder,
                       kDiskNumber) != 0)
        return -1;
    // The disk root is at most 14 characters long here, so this always fits.
    std::strncat(sched_task_cfg_dir, kConfigSubfolder,
                 sizeof sched_task_cfg_dir - std::strlen(sched_task_cfg_dir) - 1);
    return 0;
}

int create_config_folder() {
    if (resolve_task_cfg_dir() != 0) return -1;
    const std::string folder = config_folder_path();
    const char *dir = folder.c_str();
    if (folder_exists(dir)) return 0;
    // One level only: a disk without ".systemfile" is not set up for tasks.
    if (::mkdir(dir, 0700) == 0) {
        // The folder holds task files with passwords: owner only, exactly,
        // whatever the umask took away.
        ::chmod(dir, 0700);
        return 0;
    }
    // Someone else created it meanwhile; a plain file of that name is no folder.
    if (errno == EEXIST && folder_exists(dir)) return 0;
    return -1;
}

int xml_file_count() {
    if (resolve_task_cfg_dir() != 0) return -1;
    const std::string folder = config_folder_path();
    // Shared while the folder is read, so that no task file is missed. The
    // wait running out gives -1, never a count that would let an add pass
    // the limit.
    StoreLock lock;
    if (!lock.take(folder, LockMode::kShared) && errno == EWOULDBLOCK) return -1;
    UniqueDir dir(::opendir(folder.c_str()));
    // No folder yet holds no task; one that is there but cannot be read
    // (no access, a file in its place) may hold any number.
    if (!dir) return errno == ENOENT ? 0 : -1;
    int count = 0;
    bool saw_temporary = false;
    // Every entry counts whose name contains ".xml" anywhere: hidden names,
    // sub-folders and names such as a.xml.bak included.
    while (const struct dirent *entry = ::readdir(dir.get())) {
        if (std::strstr(entry->d_name, ".xml")) ++count;
        saw_temporary = saw_temporary || is_temporary_name(entry->d_name);
    }
    if (saw_temporary) remove_stale_temporaries_after_read(lock, folder);
    return count;
}

std::string config_folder_path() {
    return std::string(sched_task_cfg_dir, strnlen(sched_task_cfg_dir, sizeof sched_task_cfg_dir));
}

}  // namespace taskrover

extern "C" {

int get_first_hdd_root(char *buf, int buf_size, const char *root, int number) {
    return taskrover::guarded(-1, [&] {
        return taskrover::first_hdd_root(buf, buf_size, root, number);
    });
}

int sched_create_config_folder(void) {
    return taskrover::guarded(-1, [] { return taskrover::create_config_folder(); });
}

int get_xml_file_cnt(void) {
    return taskrover::guarded(-1, [] { return taskrover::xml_file_count(); });
}

}  // extern "C"
