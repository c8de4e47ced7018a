// SPDX-License-Identifier: MIT
#include "command_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/scratch_folder.h"

namespace taskrover_listen {
namespace {

// Whether a pipe that was there already has a reader: an open for writing
// that does not wait succeeds only then (ENXIO otherwise). It is tried only
// on a FIFO, which an open without a write changes in nothing, and before
// this process opens its own read end, which would count.
bool has_reader(const std::string &fifo) {
    struct stat st;
    if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

std::optional<CommandFifo> CommandFifo::open(const std::string &folder, const std::string &fifo,
                                             std::string &error) {
    CommandFifo pipe;
    pipe.folder_ = folder;
    pipe.fifo_ = fifo;
    // A folder that another user owns or could empty and refill is not
    // served: whoever controls it could swap the pipe for one of their own
    // and read every record sent, passwords included.
    errno = 0;
    taskrover::FolderTrust trust =
        taskrover::make_private_folder(folder.c_str(), pipe.made_folder_);
    if (trust == taskrover::FolderTrust::kMissing) {
        error = folder + ": " + std::strerror(errno ? errno : ENOENT);
        return std::nullopt;
    }
    if (trust != taskrover::FolderTrust::kTrusted) {
        error = folder + ": " + taskrover::folder_trust_reason(trust) + "; refusing to serve it";
        return std::nullopt;
    }
    if (::mkfifo(fifo.c_str(), 0600) == 0) {
        pipe.made_fifo_ = true;
    } else if (errno != EEXIST) {
        error = fifo + ": " + std::strerror(errno);
        return std::nullopt;
    } else {
        pipe.other_reader_ = has_reader(fifo);
    }
    // O_NONBLOCK keeps a swapped-in pipe-less path from holding us up, and
    // stays: a second listener on the same pipe may take a message this one
    // was woken for, and a read must then come back instead of waiting with
    // the stop signals blocked.
    pipe.fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (pipe.fd_ < 0) {
        error = fifo + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(pipe.fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        error = fifo + ": exists and is not a named pipe";
        pipe.made_fifo_ = false;
        return std::nullopt;
    }
    if (!taskrover::owner_is_trusted(st.st_uid)) {
        error = fifo + ": owned by another user; refusing to serve it";
        pipe.made_fifo_ = false;
        return std::nullopt;
    }
    pipe.fifo_dev_ = st.st_dev;
    pipe.fifo_ino_ = st.st_ino;
    return std::optional<CommandFifo>(std::move(pipe));
}

CommandFifo::CommandFifo(CommandFifo &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      fifo_(std::move(other.fifo_)),
      made_folder_(std::exchange(other.made_folder_, false)),
      made_fifo_(std::exchange(other.made_fifo_, false)),
      other_reader_(other.other_reader_),
      fifo_dev_(other.fifo_dev_),
      fifo_ino_(other.fifo_ino_) {}

CommandFifo::~CommandFifo() {
    if (fd_ >= 0) ::close(fd_);
    if (made_fifo_) {
        // Only the pipe made here: not one that someone put in its place.
        struct stat st;
        if (::lstat(fifo_.c_str(), &st) == 0 && st.st_dev == fifo_dev_ && st.st_ino == fifo_ino_)
            ::unlink(fifo_.c_str());
    }
    if (made_folder_) ::rmdir(folder_.c_str());  // fails, as it should, unless empty
}

size_t CommandFifo::capacity() const {
    int size = ::fcntl(fd_, F_GETPIPE_SZ);
    return size > 0 ? size_t(size) : size_t(65536);
}

}  // namespace taskrover_listen
