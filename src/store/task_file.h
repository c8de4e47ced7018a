// SPDX-License-Identifier: MIT
// Task files: one XML file per task, "<folder><addat as 20 digits>.xml",
// whose root schedtask holds one element per field of the record.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "taskrover.h"

namespace taskrover {

// The record with every byte zero: what a task file that cannot be read
// gives.
inline sched_task_cfg zero_record() {
    sched_task_cfg record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// "00000000001234567890.xml": the name of the task file of addat inside the
// configuration folder, always 24 characters.
std::string task_file_name(uint64_t addat);

// config_folder_path() followed by task_file_name(addat).
std::string task_file_path(uint64_t addat);

// The record that a parsed task file describes; the zero record when the
// root is missing, is not schedtask or has no children. Elements may stand
// in any order, the last of duplicates wins, other names are passed over.
sched_task_cfg record_from_document(xmlDoc *doc);

// Stores the text content of one child element of the root into record, as
// record_from_document does for each element in turn; a name that is no
// field of the record changes nothing. *next carries the place of the last
// element found from one call to the next (start with 0), so that elements
// in the writer's order are found at once.
void store_element_text(sched_task_cfg &record, const char *name, size_t name_length,
                        const char *text, size_t *next);

// Parses the task file at path and returns its record, or the zero record.
sched_task_cfg read_task_record(const char *path);

// Writes the record as the task file of its addat (see
// sched_xml_create_task_cfg); false when nothing was written.
bool write_task_record(const sched_task_cfg &task);

// True when the element of that name holds hex text instead of its value
// (the texts of the record, passwords among them), as the element table of
// the task file says.
bool is_hex_coded_element(const char *name);

}  // namespace taskrover
