// SPDX-License-Identifier: MIT
// The names in a folder as a listing shows them: hidden names left out and
// the rest sorted by name in byte order, read with the directory calls so
// that no folder path ever reaches a shell or a program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace taskrover {

// The visible entry names of folder (names that do not begin with '.'),
// sorted by their bytes, the order of `ls -1` in the C locale. Nothing when
// the folder cannot be opened or read. *saw_temporary (when given) tells
// whether a writer's temporary file was among the hidden names.
std::optional<std::vector<std::string>> visible_entry_names(const char *folder,
                                                            bool *saw_temporary = nullptr);

}  // namespace taskrover
