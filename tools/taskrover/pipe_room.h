// SPDX-License-Identifier: MIT
// Waiting for room in the scheduler's pipe where an interrupt can end the
// wait. The library's send waits for room itself and goes on waiting when a
// signal cuts its wait, so that no caller's handler changes its outcome;
// the tool waits first, in a wait that its noted signals end, and sends once
// there is room.
#pragma once

#include "add_lock.h"

namespace taskrover_cli {

enum class PipeRoom {
    kRoom,         // room for a message, or a pipe the send will report on itself
    kFull,         // still full after the wait: the scheduler is not keeping up
    kInterrupted,  // a signal that signals notes came first
};

// Opens the pipe for writing without blocking and waits (ppoll, the noted
// signals let through only there) until it has room, at most about as long
// as the library's send would (10 seconds). A pipe that cannot be opened
// (no reader, no pipe) gives kRoom: the send then says why it failed.
PipeRoom wait_for_pipe_room(const NotedSignals &signals);

}  // namespace taskrover_cli
