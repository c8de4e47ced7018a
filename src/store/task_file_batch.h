// Reading many task files within one call: each file is read into memory
// with one read and parsed from there with one reused parser context, and
// libxml2's process-wide clean-up runs once, when the batch ends, instead of
// after every file.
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
    // file, cannot be read or is not well-formed XML. Release it before the
    // batch ends. A scan, when given, sees the bytes first; when it claims
    // them, no document is made.
    XmlDocPtr parse(const std::string &path, TaskFileScan *scan = nullptr);

private:
    struct ContextFree {
        void operator()(xmlParserCtxt *context) const { xmlFreeParserCtxt(context); }
    };

    // Declared first so that it runs last, after the context is gone.
    ParserCleanupAtExit cleanup_;
    std::unique_ptr<xmlParserCtxt, ContextFree> context_;
    // One buffer for every file of the batch.
    std::string content_;
};

}  // namespace taskrover
