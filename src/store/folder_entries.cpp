// SPDX-License-Identifier: MIT
#include "store/folder_entries.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/unique_handles.h"

namespace taskrover {

// Collects the visible names in one pass, noting temporary files among the hidden ones, and sorts
// at the end.
std::optional<std::vector<std::string>> visible_entry_names(const char *folder,
                                                            bool *saw_temporary) {
    UniqueDir dir(::opendir(folder));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    bool temporary = false;
    for (;;) {
        // readdir returns null at the end and on failure alike; errno, cleared before each call,
        // tells them apart after the loop.
        errno = 0;
        const struct dirent *entry = ::readdir(dir.get());
        if (!entry) break;
        if (entry->d_name[0] == '.') {
            temporary = temporary || is_temporary_name(entry->d_name);
            continue;
        }
        names.emplace_back(entry->d_name);
    }
    // A partly read folder gives nothing, and *saw_temporary stays unwritten.
    if (errno != 0) return std::nullopt;
    if (saw_temporary) *saw_temporary = temporary;
    // std::string compares as unsigned bytes, as strcmp does.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace taskrover
