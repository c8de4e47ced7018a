// SPDX-License-Identifier: MIT
// libxml2 documents of task files: owned by construction, parsed without
// network access or external entities, and saved atomically.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_read.h"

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

// Every call into libxml2 runs inside one of these, on the calling thread:
// libxml2 is set up once per process (never cleaned up here: only the
// application may do that, at its exit, since xmlCleanupParser also drops
// the application's own I/O callbacks, encoding handlers and catalogs),
// errors go nowhere instead of onto the caller's standard error, and the
// save settings are libxml2's defaults, so a caller's xmlIndentTreeOutput or
// xmlSaveNoEmptyTags does not change the files. The caller's handlers and
// settings of this thread are put back when the call ends.
class QuietLibxml {
public:
    QuietLibxml();
    QuietLibxml(const QuietLibxml &) = delete;
    QuietLibxml &operator=(const QuietLibxml &) = delete;
    ~QuietLibxml();

private:
    xmlGenericErrorFunc generic_;
    void *generic_context_;
    xmlStructuredErrorFunc structured_;
    void *structured_context_;
    int indent_tree_output_;
    int save_no_empty_tags_;
    const char *tree_indent_string_;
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
