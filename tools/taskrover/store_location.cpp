// SPDX-License-Identifier: MIT
#include "store_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "owned_text.h"
#include "taskrover.h"
#include "text_output.h"

namespace taskrover_cli {

// Settles where the tasks are and words the errors met on the way there. The folder lives in the
// library's global sched_task_cfg_dir: use_store_folder sets it outright, and otherwise the first
// store_folder call fills in the first data disk, so --store has to be applied before anything
// asks for the path. readable_store, store_if_made and existing_task_file build on that path and
// rely on its final '/'. The pipe functions look at the daemon's pipe and turn the errno of a
// failed send into a message.
const char *const kSchedulerPipe = TASKROVER_COMMAND_PIPE;

void use_store_folder(const std::string &dir) {
    if (dir.empty()) throw UsageError("--store needs a folder");
    std::string path = dir.back() == '/' ? dir : dir + "/";
    // The comparison includes equality because one byte must stay for the closing NUL, which the
    // memset below supplies: an array of 64 bytes would take a path of 63.
    if (path.size() >= sizeof sched_task_cfg_dir)
        throw UsageError("--store folder is too long (at most " +
                         std::to_string(sizeof sched_task_cfg_dir - 1) +
                         " bytes with its final '/')");
    std::memset(sched_task_cfg_dir, 0, sizeof sched_task_cfg_dir);
    std::memcpy(sched_task_cfg_dir, path.data(), path.size());
}

std::string store_folder() {
    // The disks are searched only while the library's array is empty. The result is written back
    // into it, so later calls here and in the library go by the same folder.
    if (sched_task_cfg_dir[0] == '\0') {
        // The library's own rule: the first disk root, then the hidden
        // configuration folder on it.
        char root[sizeof sched_task_cfg_dir];
        if (get_first_hdd_root(root, sizeof root, TASKROVER_DISK_ROOT, TASKROVER_DISK_NUMBER) !=
            0) {
            const std::string number = std::to_string(TASKROVER_DISK_NUMBER);
            throw Failure("no data disk: none of " TASKROVER_DISK_ROOT "HD_a" + number +
                          "/ to " TASKROVER_DISK_ROOT "HD_z" + number +
                          "/ exists (or use --store DIR)");
        }
        std::string path = std::string(root) + TASKROVER_CONFIG_SUBFOLDER;
        if (path.size() >= sizeof sched_task_cfg_dir)
            throw Failure("the configuration folder path on " + printable(root) + " is too long");
        std::memcpy(sched_task_cfg_dir, path.c_str(), path.size() + 1);
    }
    return sched_task_cfg_dir;
}

void require_plain_file_name(const std::string &name) {
    // The name is later appended to the folder path, so a '/' or ".." would lead out of the store.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw UsageError("not a task file name: \"" + printable(name) +
                         "\" (a name such as 00000001700000000000.xml)");
}

std::string readable_store() {
    std::string folder = store_folder();
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        // With its final '/' a path to a plain file fails with ENOTDIR, just as one with a file
        // further up does. Looking again without the slash tells them apart: if that succeeds on
        // something other than a folder, the last part itself is the culprit.
        std::string bare = folder.substr(0, folder.size() - 1);
        if (errno == ENOTDIR && stat(bare.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            throw Failure("not a folder: " + printable(bare));
        if (errno == ENOENT || errno == ENOTDIR)
            throw Failure("no such folder: " + printable(folder) +
                          (errno == ENOTDIR ? " (a part of the path is not a folder)" : ""));
        throw Failure("cannot look at the task folder " + printable(folder) + ": " +
                      std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw Failure("not a folder: " + printable(folder));
    // The library's listing cannot tell an unreadable folder from an empty
    // one; opening it here can.
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        if (errno == EACCES)
            throw Failure("permission denied: cannot read the task folder " + printable(folder));
        throw Failure("cannot read the task folder " + printable(folder) + ": " +
                      std::strerror(errno));
    }
    closedir(dir);
    return folder;
}

std::optional<std::string> store_if_made() {
    std::string folder = store_folder();
    const std::string subfolder = TASKROVER_CONFIG_SUBFOLDER;  // ".systemfile/schedcfgs/"
    struct stat st;
    // Only a folder that ends in the library's own subfolder can count as not made yet. For
    // "/mnt/HD_a4/.systemfile/schedcfgs/" the search from size - 2 skips the final slash, so the
    // parent is "/mnt/HD_a4/.systemfile/"; if that exists, the store is merely missing. A --store
    // folder with another ending goes on to readable_store and its error.
    if (stat(folder.c_str(), &st) != 0 && errno == ENOENT && folder.size() >= subfolder.size() &&
        folder.compare(folder.size() - subfolder.size(), subfolder.size(), subfolder) == 0) {
        // The folder above the store: the path up to its last '/' but one.
        std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
        if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    }
    return readable_store();
}

std::string existing_task_file(const std::string &name) {
    require_plain_file_name(name);
    std::string folder = readable_store();
    std::string path = folder + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw Failure("no task file " + printable(name) + " in " + printable(folder));
        throw Failure("cannot look at " + printable(path) + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        throw Failure("no task file " + printable(name) + " in " + printable(folder) +
                      " (it is no regular file)");
    return path;
}

void require_owner(const std::string &path, const std::string &login) {
    // The library says only "no owner"; whether the file can be read at all
    // is worth telling apart.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == EACCES) throw Failure("permission denied: cannot read " + printable(path));
        throw Failure("cannot read " + printable(path) + ": " + std::strerror(errno));
    }
    close(fd);
    // Cleared so that a timeout left by an earlier call is not mistaken for a busy store when the
    // file simply has no login_id.
    errno = 0;
    OwnedText owner(sched_xml_get_value(path.c_str(), "login_id"));
    if (!owner) {
        if (errno == ETIMEDOUT || errno == EWOULDBLOCK) throw Failure(kStoreBusyMessage);
        throw Failure("task file " + printable(path) + " names no owner (no login_id)");
    }
    if (login != owner.get()) throw Failure("not the owner of this task");
}

void require_scheduler_pipe() {
    struct stat st;
    // The pipe is looked at, not opened, so this says nothing about a reader; a missing one shows
    // only at the send, as ENXIO.
    if (stat(kSchedulerPipe, &st) != 0)
        throw Failure(std::string("the scheduler pipe ") + kSchedulerPipe + " is missing");
    if (!S_ISFIFO(st.st_mode))
        throw Failure(std::string("the scheduler pipe ") + kSchedulerPipe + " is not a pipe");
}

std::string send_failure(const std::string &command, int error) {
    if (error == ENXIO)
        return std::string("no scheduler is reading ") + kSchedulerPipe + "; the " + command +
               " command was not sent";
    if (error == EAGAIN)
        return std::string("the scheduler is not keeping up: ") + kSchedulerPipe +
               " stayed full; the " + command + " command was not sent";
    if (error == ENOENT) return std::string("the scheduler pipe ") + kSchedulerPipe + " is missing";
    // An error of 0 means that no cause is known, and the message then leaves the reason out.
    std::string why = error != 0 ? std::string(": ") + std::strerror(error) : "";
    return std::string("the scheduler did not take the ") + command + " command (writing to " +
           kSchedulerPipe + " failed" + why + ")";
}

std::string task_file_name(unsigned long long addat) {
    // The largest unsigned long long has 20 digits, so the name takes at most 20 + 4 + 1 = 25
    // bytes. 1700000000000 gives 00000001700000000000.xml.
    char name[32];
    std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT, addat);
    return name;
}

}  // namespace taskrover_cli
