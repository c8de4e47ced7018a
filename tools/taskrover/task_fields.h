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

// Every field except the passwords, the list link and the padding.
nlohmann::json task_json(const sched_task_cfg &task);

// One JSON text on one line; bytes that are not UTF-8 are replaced.
std::string json_line(const nlohmann::json &value);

// name, file, owner, type, status, source, destination, size: a header and
// one line per task.
std::string task_table(const std::vector<sched_task_cfg> &tasks);

// One "key  value" line per field of a single task, then the extra lines;
// passwords only as "set" or "not set".
std::string task_details(const sched_task_cfg &task,
                         const std::vector<std::pair<std::string, std::string>> &extra = {});

// "stopped", "removed" or the number.
std::string status_text(int status);

}  // namespace taskrover_cli
