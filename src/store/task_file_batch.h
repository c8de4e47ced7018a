// SPDX-License-Identifier: MIT
// Reading task files: each file is read into memory with one read (bounded:
// a task file is a few KiB, a larger one is not read) and parsed from there,
// with one parser context reused for every file of a batch (a listing).
#pragma once

#include <libxml/parser.h>

#include <memory>
#include <string>

#include "store/task_file_scan.h"
#include "store/xml_document.h"

namespace taskrover {

class TaskFileBatch {
public:
    TaskFileBatch() = default;
    TaskFileBatch(const TaskFileBatch &) = delete;
    TaskFileBatch &operator=(const TaskFileBatch &) = delete;

    // The parsed document of the file at path, or null when it is no regular
    // file, cannot be read, is larger than kMaxTaskFileBytes, is not
    // well-formed XML or declares a document type (the writer never writes
    // one, and its entities are what makes hostile files costly). A scan,
    // when given, sees the bytes first; when it claims them, no document is
    // made.
    XmlDocPtr parse(const std::string &path, TaskFileScan *scan = nullptr);

private:
    struct ContextFree {
        void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
    };

    // Declared first so that the caller's libxml2 settings come back last.
    QuietLibxml quiet_;
    std::unique_ptr<xmlParserCtxt, ContextFree> context_;
    // One buffer for every file of the batch.
    std::string content_;
};

// The document of one task file, read as a batch of one; a scan, when
// given, sees the bytes first.
XmlDocPtr parse_task_document(const char *path, TaskFileScan *scan = nullptr);

}  // namespace taskrover
