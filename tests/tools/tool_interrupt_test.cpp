// SPDX-License-Identifier: MIT
// An add that waits for room in a full command pipe, run as a user runs it
// and interrupted with real signals: the tool waits itself, where SIGINT,
// SIGTERM and SIGHUP end the wait at once, takes its task file back and says
// so; with room it sends.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tool_tasks.h"

namespace {

using namespace tr_test;

// Fills the pipe the daemon holds (it reads nothing meanwhile) and says how
// many bytes went in.
size_t fill() {
    int filler = open(kPipePath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(filler, 0) << strerror(errno);
    const std::string block(4096, 'f');
    size_t total = 0;
    for (;;) {
        ssize_t n = write(filler, block.data(), block.size());
        if (n <= 0) break;
        total += size_t(n);
    }
    close(filler);
    return total;
}

// Waits (at most a minute) until the add has written its task file.
bool wait_for_task_file() {
    for (int i = 0; i < 60 * 1000 / kLittleMs; ++i) {
        if (!task_files(kStore).empty()) return true;
        sleep_a_little();
    }
    return false;
}

const std::vector<std::string> kAdd = {"add",   "--login",      "alice", "--name",       "late",
                                       "--src", "/mnt/HD_a4/f", "--dst", "/mnt/HD_a4/dl"};

using InterruptTest = ToolTest;

TEST_F(InterruptTest, AnAddWaitingForRoomEndsAtOnceOnASignalAndTakesItsFileBack) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        [&] {
            SCOPED_TRACE(strsignal(sig));
            FifoReader daemon;  // a daemon that stopped reading
            const size_t filled = fill();
            ToolRun run(kAdd);
            ASSERT_TRUE(wait_for_task_file()) << "the add never wrote its file";
            kill(run.pid(), sig);
            // The pipe stays full: only the tool's own wait can end now.
            Outcome o = run.finish();
            EXPECT_EQ(o.status, 128 + sig);
            EXPECT_EQ(o.err, "taskrover: interrupted; task not added\n");
            EXPECT_EQ(o.out, "");
            EXPECT_TRUE(task_files(kStore).empty());
            EXPECT_EQ(daemon.drain(), std::string(filled, 'f'));  // no add went in
        }();
}

TEST_F(InterruptTest, AnAddSendsOnceThePipeHasRoom) {
    FifoReader daemon;
    const size_t filled = fill();
    ToolRun run(kAdd);
    ASSERT_TRUE(wait_for_task_file());
    // The daemon reads again: the add goes out whole after the filler.
    std::string bytes = daemon.drain();
    Outcome o = run.finish();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    bytes += daemon.drain();
    ASSERT_GE(bytes.size(), filled);
    EXPECT_EQ(bytes.substr(0, filled), std::string(filled, 'f'));
    std::vector<Frame> frames = split_frames(bytes.substr(filled));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, TASKROVER_CMD_ADD);
    EXPECT_EQ(task_files(kStore).size(), 1u);
}

}  // namespace
