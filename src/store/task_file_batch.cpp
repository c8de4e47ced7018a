#include "store/task_file_batch.h"

#include <climits>

#include "util/file_read.h"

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

XmlDocPtr parse_bytes(xmlParserCtxt *context, const std::string &content, const char *name) {
    XmlDocPtr doc(xmlCtxtReadMemory(context, content.data(), int(content.size()), name, nullptr,
                                    kTaskFileParseOptions));
    if (doc && (doc->intSubset || doc->extSubset)) return nullptr;
    return doc;
}

}  // namespace

XmlDocPtr TaskFileBatch::parse(const std::string &path) {
    if (!read_regular_file(path.c_str(), content_, kMaxTaskFileBytes) || content_.empty() ||
        content_.size() > size_t(INT_MAX))
        return nullptr;
    if (!context_) {
        context_.reset(xmlNewParserCtxt());
        if (!context_ || !context_->sax) return nullptr;
        context_->sax->internalSubset = refuse_document_type;
    }
    return parse_bytes(context_.get(), content_, path.c_str());
}

XmlDocPtr parse_task_document(const char *path) {
    if (!path) return nullptr;
    TaskFileBatch batch;
    return batch.parse(path);
}

}  // namespace taskrover
