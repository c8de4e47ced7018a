// SPDX-License-Identifier: MIT
// Linked into the reader tests' second programs: task files are read by
// libxml2 alone, never by the scanner of the writer's form.
#include "store/task_file_scan.h"

namespace {

const bool scanner_off = [] {
    taskrover::set_task_file_scan_enabled(false);
    return true;
}();

}  // namespace
