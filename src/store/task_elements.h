// SPDX-License-Identifier: MIT
// The elements of a task file that hold hex text instead of their value.
#pragma once

#include <cstring>

namespace taskrover {

inline constexpr const char *kHexCodedElements[] = {
    "task_name", "login_id", "src",    "src_user", "src_passwd", "dst",
    "dst_user",  "dst_passwd", "rename", "charset",  "comment",
};

inline bool is_hex_coded_element(const char *name) {
    for (const char *hex : kHexCodedElements)
        if (std::strcmp(hex, name) == 0) return true;
    return false;
}

}  // namespace taskrover
