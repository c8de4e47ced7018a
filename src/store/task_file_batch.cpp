// SPDX-License-Identifier: MIT
#include "store/task_file_batch.h"

#include <climits>

#include "platform/file_read.h"

namespace taskrover {
namespace {

// The parser meets "<!DOCTYPE": it stops there, before the internal subset
// and its entity declarations are read, and the file counts as not
// well-formed (a stopped parse alone would still hand out a document).
void refuse_document_type(void *user_data, const xmlChar *, const xmlChar *, const xmlChar *) {
    auto *context = static_cast<xmlParserCtxt *>(user_data);
    context->wellFormed = 0;
    xmlStopParser(context);
}

// A task file holds no attributes: the declaration's two or three stay far
// below this. libxml2 checks each attribute of a tag against all earlier
// ones, so 6,000 attributes within the size bound would cost a listing some
// 50 ms and 40,000 seconds; a file with more '=' inside its tags than this is
// not one of ours and is not parsed. An '=' in text costs the parser nothing
// and does not count.
constexpr size_t kMaxEqualsSignsInTags = 256;

bool plausible_task_file(const std::string &content) {
    size_t in_tags = 0;
    bool in_tag = false;
    for (char c : content) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (c == '=' && in_tag && ++in_tags > kMaxEqualsSignsInTags)
            return false;
    }
    return true;
}

XmlDocPtr parse_bytes(xmlParserCtxt *context, const std::string &content, const char *name) {
    XmlDocPtr doc(xmlCtxtReadMemory(context, content.data(), int(content.size()), name, nullptr,
                                    kTaskFileParseOptions));
    if (doc && (doc->intSubset || doc->extSubset)) return nullptr;
    return doc;
}

}  // namespace

XmlDocPtr TaskFileBatch::parse(const std::string &path, TaskFileScan *scan) {
    if (!read_regular_file(path.c_str(), content_, kMaxTaskFileBytes) || content_.empty() ||
        content_.size() > size_t(INT_MAX))
        return nullptr;
    // The writer's own form is decoded by the scan; only what it declines
    // reaches libxml2, behind the bound on attributes.
    if (scan && scan->claim(content_)) return nullptr;
    if (!plausible_task_file(content_)) return nullptr;
    if (!context_) {
        context_.reset(xmlNewParserCtxt());
        if (!context_ || !context_->sax) return nullptr;
        context_->sax->internalSubset = refuse_document_type;
    }
    return parse_bytes(context_.get(), content_, path.c_str());
}

XmlDocPtr parse_task_document(const char *path, TaskFileScan *scan) {
    if (!path) return nullptr;
    TaskFileBatch batch;
    return batch.parse(path, scan);
}

}  // namespace taskrover
