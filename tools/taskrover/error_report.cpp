// SPDX-License-Identifier: MIT
#include "error_report.h"

#include <iostream>

#include "task_fields.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

// Writes an error to standard error and, while this switch is on, as a JSON line to standard
// output too; errors reported before it is set stay text only.
bool g_as_json = false;

}  // namespace

void report_errors_as_json(bool on) { g_as_json = on; }

void report_error(const std::string &message, int exit_status, const std::string &task) {
    // Puts results already buffered ahead of the error on a shared terminal.
    std::cout.flush();
    std::cerr << "taskrover: " << printable(message) << std::endl;
    if (g_as_json)
        std::cout << json_line(
                         {{"error", message},
                          {"exit_status", exit_status},
                          {"task", task.empty() ? nlohmann::json(nullptr) : nlohmann::json(task)}})
                  << std::endl;
}

}  // namespace taskrover_cli
