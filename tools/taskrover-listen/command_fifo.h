// SPDX-License-Identifier: MIT
// The scheduler's command pipe seen from the reading end: made if missing,
// opened for reading, and on close removed again only if this process made
// it (the scratch folder likewise, and only while empty).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "taskrover.h"

namespace taskrover_listen {

inline constexpr const char kScratchFolder[] = TASKROVER_SCRATCH_FOLDER;
inline constexpr const char kCommandFifo[] = TASKROVER_COMMAND_PIPE;

class CommandFifo {
public:
    // Creates what is missing of folder (writable by its owner only, the
    // umask aside) and fifo (mode 0600, so that only this user can send) and
    // opens fifo for reading and writing, without blocking: the read end then
    // never sees an end of file when a sender closes, and a message sent
    // while no read is pending stays in the pipe. Null, with a reason in
    // error, when the path exists as something other than a pipe, cannot be
    // made or opened, or when another user owns the pipe or the folder or
    // could replace the pipe (a folder writable by others without the sticky
    // bit).
    static std::optional<CommandFifo> open(const std::string &folder, const std::string &fifo,
                                           std::string &error);

    CommandFifo(CommandFifo &&other) noexcept;
    CommandFifo &operator=(CommandFifo &&) = delete;
    CommandFifo(const CommandFifo &) = delete;
    ~CommandFifo();

    int fd() const { return fd_; }
    // Whether another program (the daemon, another listener) had the pipe
    // open for reading when this one opened it: each message then reaches
    // only one of the readers.
    bool shared_with_another_reader() const { return other_reader_; }
    // The pipe's capacity: reads of this size that come back short end on
    // a sender's write boundary.
    size_t capacity() const;

private:
    CommandFifo() = default;
    int fd_ = -1;
    std::string folder_, fifo_;
    bool made_folder_ = false, made_fifo_ = false, other_reader_ = false;
    dev_t fifo_dev_ = 0;
    ino_t fifo_ino_ = 0;
};

}  // namespace taskrover_listen
