// SPDX-License-Identifier: MIT
// Moving text between the command line and the fixed-size fields of a task
// record, and showing a record as a table, as key/value lines or as JSON.
// Passwords never leave the record through any of these.
#pragma once

#include <nlohmann/json.hpp>

#include <cstring>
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
// with the names beside them: status_name, kind, added_at (local ISO 8601,
// or null) and rename_sent (the name the scheduler receives).
nlohmann::json task_json(const sched_task_cfg &task);

// One JSON text on one line; bytes that are not UTF-8 are replaced.
std::string json_line(const nlohmann::json &value);

// name, file, owner, type, status, percent, speed, size, source and
// destination: a header and one line per task, in columns as wide as their
// widest text on the screen.
std::string task_table(const std::vector<sched_task_cfg> &tasks);

// One "key  value" line per field of a single task, then the extra lines;
// passwords only as "set" or "not set".
std::string task_details(const sched_task_cfg &task,
                         const std::vector<std::pair<std::string, std::string>> &extra = {});

// "stopped", "removed" or the number.
std::string status_text(int status);
// "file", "folder" or the number.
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
