// SPDX-License-Identifier: MIT
// The one-way channel to the scheduler daemon: framed messages written into
// the named pipe that the daemon provides and reads.
#pragma once

#include <climits>

namespace taskrover {

inline constexpr const char kCommandPipePath[] = "/tmp/taskrover/taskrov.fifo";

// Command codes the daemon understands (3 is never sent).
enum CommandCode : int {
    kCommandAdd = 0,
    kCommandRenew = 1,
    kCommandRemove = 2,
    kCommandStop = 4,
    kCommandStart = 5,
};

// The size of a message header: code and payload length, 32 bits each.
inline constexpr int kCommandHeaderSize = 8;

// The longest payload: a whole message of at most PIPE_BUF bytes goes into
// the pipe in one piece or not at all, and never mixes with another sender's.
inline constexpr int kCommandPayloadMax = PIPE_BUF - kCommandHeaderSize;

// How long a message waits for room in a full pipe, in milliseconds. Not
// exported from the library, so no caller and no caller's user can change
// it; only the white-box tests shorten it.
extern int command_pipe_wait_ms;

}  // namespace taskrover
