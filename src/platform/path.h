// SPDX-License-Identifier: MIT
// Building paths from outside input: one place that decides what a plain
// name is and that bounds the length of what is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taskrover {

// A name that stands for one entry of a folder: not null, not empty, not
// "." or "..", and without a '/'. Task file names and result keys must be
// plain, or they could reach files outside their folder.
bool is_plain_name(const char *name);

// folder + name when the result has at most max_length characters.
std::optional<std::string> join_bounded(std::string_view folder, std::string_view name,
                                        size_t max_length);

// The folder part of a path ("." when it has none), without a trailing '/'.
std::string parent_folder(const std::string &path);

}  // namespace taskrover
