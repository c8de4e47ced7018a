// SPDX-License-Identifier: MIT
// Moving text between the command line and the fixed-size fields of a task
// record, and showing a record as key/value lines or as JSON (the table is
// task_table.h's). Passwords never leave the record through any of these,
// only whether they are set.
//
// One vocabulary for every output, the man page and the examples: names
// only for the values the library defines (status 5 "removed", 6 "stopped";
// dl_type 0 "file", 1 "folder"), every other value as its number ("status
// 3", "dl_type 2"), and in JSON a null name beside the number.
#pragma once

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli_error.h"
#include "taskrover.h"

namespace taskrover_cli {

// Copies value into the field, or throws UsageError naming the option when
// it does not fit with its NUL.
template <size_t N>
void set_field(char (&field)[N], const std::string &value, const char *option) {
    if (value.size() >= N)
        throw UsageError(std::string(option) + " is longer than " + std::to_string(N - 1) +
                         " bytes");
    if (value.find('\0') != std::string::npos)
        throw UsageError(std::string(option) + " holds a NUL byte");
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
}

template <size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

bool is_zero_record(const sched_task_cfg &task);

// Every field except the passwords, the list link and the padding, raw,
// with the names beside them: file (the task file the record was read
// from), status_name and kind (null for a value without a name), added_at
// (local ISO 8601, or null), rename_sent (the name the scheduler receives),
// src_password_set and dst_password_set; size is null when not known.
nlohmann::json task_json(const sched_task_cfg &task, const std::string &file);

// One JSON text on one line; bytes that are not UTF-8 are replaced.
std::string json_line(const nlohmann::json &value);

// One "key  value" line per field of a single task read from file, then the
// extra lines; passwords only as "set" or "not set".
std::string task_details(const sched_task_cfg &task, const std::string &file,
                         const std::vector<std::pair<std::string, std::string>> &extra = {});

// "removed", "stopped", or nothing for a status the library gives no name.
std::optional<std::string> status_name(int status);
// The status name, or "status N".
std::string status_text(int status);
// "file", "folder", or nothing for another dl_type.
std::optional<std::string> kind_name(int dl_type);
// The kind, or "dl_type N".
std::string kind_text(int dl_type);
// addat as a local ISO 8601 time when it looks like milliseconds or seconds
// since 1970 (a time from 2000 to 2100); empty otherwise.
std::string added_at_text(unsigned long long addat);
// "0 bytes", "1 byte", "4.0 KiB", ... ("unknown" below 0).
std::string size_text(long long bytes);
// The rename the scheduler receives for this task: when it asks for a file,
// has a rename without a '.', and the last part of its source has an
// extension, the rename with that extension.
std::string rename_sent(const sched_task_cfg &task);
// Columns the text takes on a terminal (wide characters count two).
size_t screen_width(const std::string &text);

}  // namespace taskrover_cli
