// send_command: one message, one write. The daemon relies on each message
// arriving whole; a single write of at most PIPE_BUF bytes is never split
// or mixed with another sender's, so nothing here locks.
#include "control/command_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "taskrover.h"
#include "util/c_boundary.h"
#include "util/unique_handles.h"

namespace taskrover {
namespace {

int write_message(int code, const void *payload, int length) {
    if (length < 0 || (length > 0 && !payload)) return -1;
    const size_t total = size_t(length) + kCommandHeaderSize;
    if (total > size_t(SSIZE_MAX)) return -1;

    // Read and write, so the open neither blocks for want of a reader nor
    // fails; never created here: the pipe belongs to the daemon.
    UniqueFd pipe(::open(kCommandPipePath, O_RDWR | O_CLOEXEC));
    if (!pipe) return -1;

    MallocPtr<unsigned char> message(static_cast<unsigned char *>(std::malloc(total)));
    if (!message) return -1;
    const int32_t header[2] = {int32_t(code), int32_t(length)};
    std::memcpy(message.get(), header, sizeof header);
    if (length > 0) std::memcpy(message.get() + kCommandHeaderSize, payload, size_t(length));

    ssize_t written;
    do {
        // Interrupted before anything went in: nothing to undo, try again.
        written = ::write(pipe.get(), message.get(), total);
    } while (written < 0 && errno == EINTR);
    // A partial write is not continued: the rest would no longer be one
    // unit in the pipe.
    return written == ssize_t(total) ? 0 : -1;
}

}  // namespace
}  // namespace taskrover

extern "C" int send_command(int code, const void *payload, int length) {
    return taskrover::guarded(-1, [&] { return taskrover::write_message(code, payload, length); });
}
