#include "store/task_file_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "util/unique_handles.h"

namespace taskrover {

bool TaskFileBatch::read_whole_file(const std::string &path) {
    // Not blocking: a FIFO planted under a task file name must not stall
    // the listing; it is no regular file and is passed over below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // One byte more than the file's size, so that the usual read ends with
    // a second read that sees the end; a file that grew is read on.
    size_t wanted = size_t(st.st_size) + 1;
    if (content_.size() < wanted) content_.resize(wanted);
    length_ = 0;
    for (;;) {
        if (length_ == content_.size()) content_.resize(content_.size() * 2);
        ssize_t n = ::read(fd.get(), content_.data() + length_, content_.size() - length_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        length_ += size_t(n);
        if (length_ > size_t(INT_MAX)) return false;
    }
    return true;
}

XmlDocPtr TaskFileBatch::parse(const std::string &path) {
    if (!read_whole_file(path) || length_ == 0) return nullptr;
    if (!context_) {
        context_.reset(xmlNewParserCtxt());
        if (!context_) return nullptr;
    }
    XmlDocPtr doc(xmlCtxtReadMemory(context_.get(), content_.data(), int(length_), path.c_str(),
                                    nullptr, kTaskFileParseOptions));
    if (doc) cleanup_.arm();
    return doc;
}

}  // namespace taskrover
