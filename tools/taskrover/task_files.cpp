// SPDX-License-Identifier: MIT
#include "task_files.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli_error.h"
#include "owned_text.h"
#include "store_flock.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

struct CloseDir {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The visible names holding ".xml", as the library's listing takes them.
std::vector<std::string> task_file_names(const std::string &folder) {
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir)
        throw Failure("cannot read the task folder " + printable(folder) + ": " +
                      std::strerror(errno));
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent *entry = readdir(dir.get());
        if (!entry) break;
        std::string name = entry->d_name;
        if (name[0] != '.' && name.find(".xml") != std::string::npos) names.push_back(name);
    }
    if (errno != 0)
        throw Failure("cannot read the task folder " + printable(folder) + ": " +
                      std::strerror(errno));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TaskFiles::TaskFiles(const std::string &folder) {
    // Shared while the folder is read, as the library's listing reads it: a
    // writer's rename meanwhile could otherwise hide a file that is there
    // throughout. The loads take no lock of their own.
    StoreFlock lock(folder, StoreFlock::Mode::kShared);
    std::vector<std::string> names = task_file_names(folder);
    files_.reserve(names.size());  // no copy of a record is left behind by a move
    for (const std::string &name : names) {
        files_.push_back({name, {}});
        files_.back().task = sched_xml_load_task_cfg((folder + name).c_str());
    }
}

TaskFiles::~TaskFiles() {
    for (TaskFile &f : files_) explicit_bzero(&f.task, sizeof f.task);
}

std::optional<int> stored_status(const std::string &path) {
    OwnedText text(sched_xml_get_value(path.c_str(), "status"));
    if (!text || text.get()[0] == '\0') return std::nullopt;
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.get(), &end, 10);
    if (errno != 0 || end == text.get() || value < INT_MIN || value > INT_MAX) return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace taskrover_cli
