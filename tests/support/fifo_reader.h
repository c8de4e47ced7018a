// SPDX-License-Identifier: MIT
// The reading end of the command pipe for tests: a real FIFO at the path the
// library writes to, held open so that every message sent stays in the pipe
// until the test reads it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "taskrover.h"

namespace tr_test {

inline constexpr const char kPipeFolder[] = TASKROVER_SCRATCH_FOLDER;
inline constexpr const char kPipePath[] = TASKROVER_COMMAND_PIPE;

class FifoReader {
public:
    FifoReader() {
        if (mkdir(kPipeFolder, 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir");
        if (mkfifo(kPipePath, 0600) != 0 && errno != EEXIST) throw std::runtime_error("mkfifo");
        fd_ = open(kPipePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open fifo");
    }
    ~FifoReader() { close(fd_); }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    int fd() const { return fd_; }

    // Everything in the pipe now (the senders have returned, so their
    // messages are in it whole).
    std::string drain() {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

// One message as it came out of the pipe.
struct Frame {
    int32_t code = 0;
    int32_t length = 0;
    std::string payload;
};

// Splits a stream of whole messages; throws when a message is cut short.
inline std::vector<Frame> split_frames(const std::string &bytes) {
    std::vector<Frame> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) throw std::runtime_error("cut header");
        Frame f;
        std::memcpy(&f.code, bytes.data() + at, 4);
        std::memcpy(&f.length, bytes.data() + at + 4, 4);
        if (f.length < 0 || bytes.size() - at - 8 < size_t(f.length))
            throw std::runtime_error("cut payload");
        f.payload = bytes.substr(at + 8, size_t(f.length));
        frames.push_back(f);
        at += 8 + size_t(f.length);
    }
    return frames;
}

// The bytes of a value as they lie in memory.
template <typename T>
std::string bytes_of(const T &value) {
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

}  // namespace tr_test
