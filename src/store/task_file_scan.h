// SPDX-License-Identifier: MIT
// A reader for task files in the form the writer gives them, in front of
// libxml2: most task files are exactly that form, and decoding it straight
// into the record costs a small part of building and freeing a libxml2 tree.
//
// It claims only bytes whose meaning is plain: printable ASCII and LF, an
// optional XML declaration of the writer's kind, a schedtask root whose
// children are elements holding plain text (any order, duplicates and empty
// elements), blanks and plain text between them, nothing after the root but
// blanks. Anything else (entity and character references, CDATA, comments,
// processing instructions, a DOCTYPE, attributes, nested elements, CR, tabs,
// other control bytes, bytes above 0x7F, a byte-order mark, another
// declaration or root) it declines, and libxml2 reads the file as before.
// What it claims, it reads as libxml2 would: the same record and the same
// element text.
#pragma once

#include <cstddef>
#include <string>

#include "taskrover.h"

namespace taskrover {

// One way of decoding a task file's bytes, tried before libxml2 is.
class TaskFileScan {
public:
    virtual ~TaskFileScan() = default;
    // True when the bytes are in the claimed form and were decoded; false
    // when they are left to libxml2. The bytes may be written to while the
    // call runs but are as they were when it returns.
    virtual bool claim(std::string &bytes) = 0;
};

// The record of the file.
class RecordScan final : public TaskFileScan {
public:
    bool claim(std::string &bytes) override;
    bool claimed() const { return claimed_; }
    const sched_task_cfg &record() const { return record_; }

private:
    sched_task_cfg record_;
    bool claimed_ = false;
};

// The text of the first child of the root with a given name, as libxml2's
// content of that element would be.
class ElementScan final : public TaskFileScan {
public:
    explicit ElementScan(const char *name);
    bool claim(std::string &bytes) override;
    bool claimed() const { return claimed_; }
    // Null when the file has no such element.
    const char *text() const { return found_ ? text_.c_str() : nullptr; }

private:
    const char *name_;
    size_t name_length_;
    std::string text_;
    bool claimed_ = false;
    bool found_ = false;
};

// For tests: with false, every file goes to libxml2, so that the same tests
// can run through both readers. On by default.
void set_task_file_scan_enabled(bool enabled);

}  // namespace taskrover
