// SPDX-License-Identifier: MIT
// The one-way channel to the scheduler daemon: framed messages written into
// the named pipe that the daemon provides and reads.
#pragma once

#include <climits>

#include "taskrover.h"

namespace taskrover {

inline constexpr const char kCommandPipePath[] = TASKROVER_COMMAND_PIPE;

// The command codes of the header, as the library's own type.
enum CommandCode : int {
    kCommandAdd = TASKROVER_CMD_ADD,
    kCommandRenew = TASKROVER_CMD_RENEW,
    kCommandRemove = TASKROVER_CMD_REMOVE,
    kCommandStop = TASKROVER_CMD_STOP,
    kCommandStart = TASKROVER_CMD_START,
};

// The size of a message header: code and payload length, 32 bits each.
inline constexpr int kCommandHeaderSize = TASKROVER_COMMAND_HEADER_SIZE;

// The longest payload: a whole message of at most PIPE_BUF bytes goes into
// the pipe in one piece or not at all, and never mixes with another sender's.
inline constexpr int kCommandPayloadMax = PIPE_BUF - kCommandHeaderSize;

// Writes one framed message into the daemon's pipe (see send_command): 0,
// or -1 with nothing written and errno set.
int write_command(int code, const void *payload, int length);

// How long a message waits for room in a full pipe, in milliseconds. Not
// exported from the library, so no caller and no caller's user can change
// it; only the white-box tests shorten it.
extern int command_pipe_wait_ms;

}  // namespace taskrover
