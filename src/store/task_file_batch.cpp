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
    // One byte more than the file's size: a read that comes back short has
    // met the end, so the usual file takes a single read. A file that grew
    // meanwhile is read on to its new end.
    size_t wanted = size_t(st.st_size) + 1;
    if (content_.size() < wanted) content_.resize(wanted);
    length_ = 0;
    for (;;) {
        size_t room = content_.size() - length_;
        ssize_t n = ::read(fd.get(), content_.data() + length_, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        length_ += size_t(n);
        if (length_ > size_t(INT_MAX)) return false;
        if (size_t(n) < room) break;
        content_.resize(content_.size() * 2);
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
