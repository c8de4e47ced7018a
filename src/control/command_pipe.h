// The one-way channel to the scheduler daemon: framed messages written into
// the named pipe that the daemon provides and reads.
#pragma once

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

}  // namespace taskrover
