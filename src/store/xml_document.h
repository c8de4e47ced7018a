// libxml2 documents of task files: owned by construction, parsed without
// network access or external entities, and saved atomically.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <string>

#include "store/task_file_scan.h"
#include "util/atomic_file.h"
#include "util/file_read.h"

namespace taskrover {

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlCharFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

// A task file is data from disk that another program may have written: it
// is parsed with no network access, no DTD loading and no entity
// substitution, so that it cannot pull other files or URLs into a record.
constexpr int kTaskFileParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A task file is a few KiB at most; anything larger under a task file's name
// is not one of ours and is treated as unreadable without being read.
constexpr size_t kMaxTaskFileBytes = 64 * 1024;

// The file is read here and handed to libxml2 as memory: the path is a file
// name, never a URL (libxml2's own opener reads standard input for "-" and
// unescapes "%41" in names), only a regular file is a task file, and a file
// that cannot be read makes no I/O message on standard error. A scan, when
// given, sees the bytes first; when it claims them, no document is made.
inline XmlDocPtr parse_task_document(const char *path, TaskFileScan *scan = nullptr) {
    std::string text;
    if (!read_regular_file(path, text, kMaxTaskFileBytes) || text.size() > size_t(INT_MAX)) return nullptr;
    if (scan && scan->claim(text)) return nullptr;
    return XmlDocPtr(xmlReadMemory(text.data(), int(text.size()), path, nullptr,
                                   kTaskFileParseOptions));
}

// Runs libxml2's process-wide clean-up when the call that made a document
// ends, once per call, as every public task-file operation does.
class ParserCleanupAtExit {
public:
    ParserCleanupAtExit() = default;
    ParserCleanupAtExit(const ParserCleanupAtExit &) = delete;
    ParserCleanupAtExit &operator=(const ParserCleanupAtExit &) = delete;
    ~ParserCleanupAtExit() {
        if (armed_) {
            xmlCleanupParser();
            xmlMemoryDump();
        }
    }
    // Called once a document has come into being.
    void arm() { armed_ = true; }

private:
    bool armed_ = false;
};

// The root element when it is named schedtask, else null.
inline xmlNode *task_root(xmlDoc *doc) {
    xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root || xmlStrcmp(root->name, BAD_CAST "schedtask") != 0) return nullptr;
    return root;
}

// The first element child of root named name, in document order.
inline xmlNode *first_child_named(xmlNode *root, const char *name) {
    for (xmlNode *child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0)
            return child;
    }
    return nullptr;
}

// The document in libxml2's formatted UTF-8 form, written atomically.
inline bool save_document_atomically(xmlDoc *doc, const std::string &path,
                                     const AtomicWriteOptions &options) {
    xmlChar *text = nullptr;
    int length = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &length, "UTF-8", 1);
    XmlText owned(text);
    if (!text || length < 0) return false;
    return write_file_atomically(
        path, std::string_view(reinterpret_cast<const char *>(text), size_t(length)), options);
}

}  // namespace taskrover
