#include "store_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "owned_text.h"
#include "taskrover.h"

namespace taskrover_cli {

const char *const kSchedulerPipe = "/tmp/taskrover/taskrov.fifo";

namespace {

const char kConfigSubfolder[] = ".systemfile/schedcfgs/";

}  // namespace

std::string printable(const std::string &text) {
    std::string out = text;
    for (char &c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return out;
}

void use_store_folder(const std::string &dir) {
    if (dir.empty()) throw UsageError("--store needs a folder");
    std::string path = dir.back() == '/' ? dir : dir + "/";
    if (path.size() >= sizeof sched_task_cfg_dir)
        throw UsageError("--store folder is too long (at most " +
                         std::to_string(sizeof sched_task_cfg_dir - 1) + " bytes with its final '/')");
    std::memset(sched_task_cfg_dir, 0, sizeof sched_task_cfg_dir);
    std::memcpy(sched_task_cfg_dir, path.data(), path.size());
}

std::string store_folder() {
    if (sched_task_cfg_dir[0] == '\0') {
        // The library's own rule: the first disk root under /mnt/ with the
        // number 4, then the hidden configuration folder on it.
        char root[sizeof sched_task_cfg_dir];
        if (get_first_hdd_root(root, sizeof root, "/mnt/", 4) != 0)
            throw Failure("no data disk: none of /mnt/HD_a4/ to /mnt/HD_z4/ exists (or use --store DIR)");
        std::string path = std::string(root) + kConfigSubfolder;
        if (path.size() >= sizeof sched_task_cfg_dir)
            throw Failure("the configuration folder path on " + printable(root) + " is too long");
        std::memcpy(sched_task_cfg_dir, path.c_str(), path.size() + 1);
    }
    return sched_task_cfg_dir;
}

void require_plain_file_name(const std::string &name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw UsageError("not a task file name: \"" + printable(name) +
                         "\" (a name such as 00000001700000000000.xml)");
}

std::string existing_task_file(const std::string &name) {
    require_plain_file_name(name);
    std::string folder = store_folder();
    std::string path = folder + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure("no task file " + printable(name) + " in " + printable(folder));
    return path;
}

void require_owner(const std::string &path, const std::string &login) {
    OwnedText owner(sched_xml_get_value(path.c_str(), "login_id"));
    if (!owner)
        throw Failure("task file " + printable(path) + " names no owner (no login_id)");
    if (login != owner.get()) throw Failure("not the owner of this task");
}

void require_scheduler_pipe() {
    struct stat st;
    if (stat(kSchedulerPipe, &st) != 0)
        throw Failure(std::string("the scheduler pipe ") + kSchedulerPipe + " is missing");
    if (!S_ISFIFO(st.st_mode))
        throw Failure(std::string("the scheduler pipe ") + kSchedulerPipe + " is not a pipe");
}

std::string task_file_name(unsigned long long addat) {
    char name[32];
    std::snprintf(name, sizeof name, "%020llu.xml", addat);
    return name;
}

}  // namespace taskrover_cli
