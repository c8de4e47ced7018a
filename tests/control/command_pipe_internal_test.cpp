// SPDX-License-Identifier: MIT
// send_command on a full pipe: the wait for room is bounded, and a message
// that found no room left nothing behind. The wait is shortened through the
// library's internal setting, which no caller can reach.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "control/command_pipe.h"
#include "fifo_reader.h"
#include "fixtures.h"

namespace {

using tr_test::bytes_of;
using tr_test::FifoReader;
using tr_test::kPipePath;

// Fills the pipe to the last byte through a descriptor of its own and
// returns how many bytes it took.
size_t fill(const char *path) {
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string block(4096, 'f');
    size_t total = 0;
    for (size_t chunk : {size_t(4096), size_t(1)}) {
        ssize_t n;
        while ((n = write(fd, block.data(), chunk)) > 0) total += size_t(n);
    }
    close(fd);
    return total;
}

class FullPipe : public tr_test::SandboxTest {
protected:
    void TearDown() override { taskrover::command_pipe_wait_ms = saved_wait_; }

private:
    int saved_wait_ = taskrover::command_pipe_wait_ms;
};

TEST_F(FullPipe, TheWaitIsAboutTenSeconds) { EXPECT_EQ(taskrover::command_pipe_wait_ms, 10000); }

// A daemon that stopped reading must not hold its callers for ever: after
// the wait the send fails with EAGAIN, and the pipe holds what it held.
TEST_F(FullPipe, GivesEagainAfterTheWaitWithNothingWritten) {
    FifoReader pipe;
    size_t held = fill(kPipePath);
    ASSERT_GT(held, 0u);
    taskrover::command_pipe_wait_ms = 200;
    // In a child with an alarm, so that a send that waits for ever ends.
    int status = tr_test::run_in_child([] {
        alarm(10);
        errno = 0;
        if (send_command(5, "/x", 2) != -1) return 1;
        return errno == EAGAIN ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: sent, 2: another errno, 128 + 14: no end to the wait";
    EXPECT_EQ(pipe.drain(), std::string(held, 'f'));
}

// A reader that makes room while the sender waits gets the message whole.
TEST_F(FullPipe, MessageGoesInOnceTheReaderMakesRoom) {
    FifoReader pipe;
    size_t held = fill(kPipePath);
    ASSERT_GT(held, 0u);
    const std::string path = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "00000000000000000042.xml";
    const std::string expected =
        std::string(held, 'f') + bytes_of(int32_t(4)) + bytes_of(int32_t(path.size())) + path;
    std::string drained;
    std::thread reader([&] {
        usleep(100 * 1000);
        for (;;) {
            drained += pipe.drain();
            if (drained.size() >= expected.size()) break;
            struct pollfd ready = {pipe.fd(), POLLIN, 0};
            if (poll(&ready, 1, 20000) <= 0) break;
        }
    });
    EXPECT_EQ(send_command(4, path.data(), int(path.size())), 0);
    reader.join();
    EXPECT_EQ(drained, expected);
}

// A reader that goes away while the sender waits for room would raise
// SIGPIPE, whose default ends the caller's whole process: the caller lives,
// the send fails with ENXIO, and no SIGPIPE is left pending.
TEST_F(FullPipe, ReaderLeavingWhileWaitingIsEnxioNotSigpipe) {
    tr_test::mkdir_p(tr_test::kPipeFolder);
    ASSERT_EQ(mkfifo(kPipePath, 0600), 0);
    int status = tr_test::run_in_child([] {
        alarm(10);
        signal(SIGPIPE, SIG_DFL);
        int reader = open(kPipePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0 || fill(kPipePath) == 0) return 3;
        std::thread leaving([reader] {
            usleep(100 * 1000);
            close(reader);
        });
        errno = 0;
        int rc = send_command(5, "/x", 2);
        int error = errno;
        leaving.join();
        sigset_t pending;
        sigpending(&pending);
        if (rc != -1) return 1;
        if (error != ENXIO) return 2;
        return sigismember(&pending, SIGPIPE) ? 4 : 0;
    });
    EXPECT_EQ(status, 0) << "1: sent, 2: another errno, 4: SIGPIPE left pending, "
                            "128 + 13: killed by SIGPIPE, 128 + 14: no end to the wait";
}

}  // namespace
