// SPDX-License-Identifier: MIT
// Decoding the byte stream of the scheduler's command pipe into messages.
//
// A message is an 8-byte header, a command code and a payload length
// (signed 32-bit each, in native byte order), followed by that many payload
// bytes. The library sends add (0) and renew (1) with a whole task record as
// payload, and remove (2), stop (4) and start (5) with a task file path.
//
// Use:
//
//     taskrover_listen::FrameDecoder decoder;
//     // after every read() of n bytes from the pipe:
//     decoder.feed(buf, n, /*ends_at_write_boundary=*/size_t(n) < sizeof buf);
//     while (auto message = decoder.next()) { ... }
//
// Every message a sender writes with one write() of at most PIPE_BUF bytes
// lies whole in the pipe, so a read that asked for at least the pipe's
// capacity and got less than it asked for ends where a write ended. The
// decoder takes such ends as boundaries it can trust when the stream has to
// be resynchronised:
//
// - A header whose code is unknown, or whose length does not fit its code,
//   but whose length could be one pipe write (0 to 4088 payload bytes), is
//   reported and skipped by its length.
// - When the length cannot be one write (negative, or above 4088), or a
//   known boundary falls inside the frame that the header claims (so the
//   length is false), the frame is reported and every byte up to the next
//   known boundary is dropped; decoding starts afresh there.
//
// The decoder never blocks and never reads anything itself; it is a plain
// value, independent of any file descriptor.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "taskrover.h"

namespace taskrover_listen {

// The library's command codes and message layout, from its header.
enum CommandCode : int32_t {
    kAdd = TASKROVER_CMD_ADD,
    kRenew = TASKROVER_CMD_RENEW,
    kRemove = TASKROVER_CMD_REMOVE,
    kStop = TASKROVER_CMD_STOP,
    kStart = TASKROVER_CMD_START,
};

inline constexpr size_t kHeaderSize = TASKROVER_COMMAND_HEADER_SIZE;
// The largest payload that still fits one atomic pipe write of PIPE_BUF
// (4096) bytes.
inline constexpr size_t kMaxAtomicPayload = PIPE_BUF - kHeaderSize;
// The longest task file path the library sends.
inline constexpr size_t kMaxPathLength = TASKROVER_MAX_TASK_PATH;

// "add", "renew", "remove", "stop", "start", or null for any other code.
const char *command_name(int32_t code);

struct DecodedMessage {
    enum class Kind {
        record,        // add or renew: `record` holds the payload
        path,          // remove, stop or start: `path` holds the payload
        unknown_code,  // skipped: a code the library never sends
        bad_length,    // skipped: a length that does not fit the code
    };
    Kind kind = Kind::unknown_code;
    int32_t code = 0;
    int32_t length = 0;          // as the header says
    sched_task_cfg record = {};  // Kind::record only
    std::string path;            // Kind::path only
    size_t skipped = 0;          // bytes dropped, header included (problems only)

    bool is_problem() const { return kind == Kind::unknown_code || kind == Kind::bad_length; }
};

class FrameDecoder {
public:
    // Appends bytes read from the pipe. ends_at_write_boundary: these bytes
    // end where a sender's write ended (see above).
    void feed(const void *data, size_t size, bool ends_at_write_boundary);

    // The next complete message or problem report, or nothing until more
    // bytes arrive.
    std::optional<DecodedMessage> next();

    // Bytes held that belong to no complete message yet.
    size_t buffered() const { return buffer_.size(); }

private:
    std::optional<size_t> next_boundary_after_start();
    DecodedMessage take_message(int32_t code, int32_t length);
    DecodedMessage problem(int32_t code, int32_t length, size_t skipped) const;
    void drop(size_t count);

    std::vector<unsigned char> buffer_;
    uint64_t start_ = 0;               // stream offset of buffer_[0]
    std::deque<uint64_t> boundaries_;  // stream offsets, ascending
    // While resynchronising: the header that started it, and bytes dropped.
    std::optional<DecodedMessage> resync_;
};

}  // namespace taskrover_listen
