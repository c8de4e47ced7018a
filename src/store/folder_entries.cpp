// SPDX-License-Identifier: MIT
#include "store/folder_entries.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "platform/unique_handles.h"

namespace taskrover {

std::optional<std::vector<std::string>> visible_entry_names(const char *folder) {
    UniqueDir dir(::opendir(folder));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir.get());
        if (!entry) break;
        if (entry->d_name[0] == '.') continue;
        names.emplace_back(entry->d_name);
    }
    if (errno != 0) return std::nullopt;
    // std::string compares as unsigned bytes, as strcmp does.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace taskrover
