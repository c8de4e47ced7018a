// SPDX-License-Identifier: MIT
#include "platform/path.h"

#include <cstring>

namespace taskrover {

// Checks and builds path strings without touching the file system. join_bounded puts no '/'
// between its parts, so folder has to bring its own.
bool is_plain_name(const char *name) {
    if (name == nullptr || *name == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr;
}

std::optional<std::string> join_bounded(std::string_view folder, std::string_view name,
                                        size_t max_length) {
    // The subtraction cannot wrap after the first test, as a sum of both sizes might: a folder of
    // 6 under a limit of 10 leaves 4 for name.
    if (folder.size() > max_length || name.size() > max_length - folder.size()) return std::nullopt;
    std::string out;
    out.reserve(folder.size() + name.size());
    out.append(folder).append(name);
    return out;
}

std::string parent_folder(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace taskrover
