#include "store/task_file_batch.h"

#include <climits>

#include "util/file_read.h"

namespace taskrover {

XmlDocPtr TaskFileBatch::parse(const std::string &path, TaskFileScan *scan) {
    if (!read_regular_file(path.c_str(), content_, kMaxTaskFileBytes) || content_.empty() ||
        content_.size() > size_t(INT_MAX))
        return nullptr;
    if (scan && scan->claim(content_)) return nullptr;
    if (!context_) {
        context_.reset(xmlNewParserCtxt());
        if (!context_) return nullptr;
    }
    XmlDocPtr doc(xmlCtxtReadMemory(context_.get(), content_.data(), int(content_.size()),
                                    path.c_str(), nullptr, kTaskFileParseOptions));
    if (doc) cleanup_.arm();
    return doc;
}

}  // namespace taskrover
