// SPDX-License-Identifier: MIT
#include "control/extension_rule.h"

#include <cstring>
#include <string_view>

namespace taskrover {
namespace {

// The text of a fixed field: up to its NUL, never past its width.
template <size_t N>
std::string_view field_text(const char (&field)[N]) {
    return std::string_view(field, ::strnlen(field, N));
}

// "." and what follows it in the last path part of src; empty when there
// is none.
std::string_view source_extension(std::string_view src) {
    size_t slash = src.rfind('/');
    if (slash == std::string_view::npos) return {};
    std::string_view last_part = src.substr(slash + 1);
    size_t dot = last_part.rfind('.');
    if (dot == std::string_view::npos) return {};
    return last_part.substr(dot);
}

}  // namespace

void apply_extension_rule(sched_task_cfg &task) {
    if (task.dl_type != 0) return;
    std::string_view name = field_text(task.rename);
    if (name.empty() || name.find('.') != std::string_view::npos) return;
    // A rename without a NUL in its field is left alone: there is no end
    // to append at.
    if (name.size() >= sizeof task.rename) return;
    std::string_view extension = source_extension(field_text(task.src));
    if (extension.empty()) return;
    size_t room = sizeof task.rename - 1 - name.size();
    size_t kept = extension.size() < room ? extension.size() : room;
    std::memcpy(task.rename + name.size(), extension.data(), kept);
    task.rename[name.size() + kept] = '\0';
}

}  // namespace taskrover
