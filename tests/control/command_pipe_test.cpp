// SPDX-License-Identifier: MIT
// send_command on a real FIFO: the exact bytes of each message, the cases
// that send nothing, and many senders at once.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"

namespace {

using tr_test::bytes_of;
using tr_test::FifoReader;
using tr_test::kPipePath;

const std::string kTaskPath = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "00000000000000000042.xml";

std::string header(int32_t code, int32_t length) { return bytes_of(code) + bytes_of(length); }

class CommandPipe : public tr_test::SandboxTest {};

TEST_F(CommandPipe, EachMessageIsHeaderAndPayloadInOneUnit) {
    FifoReader pipe;
    sched_task_cfg task = tr_test::sample_task(42);
    std::memset(task.pad_269, 0xAB, sizeof task.pad_269);
    task.next = reinterpret_cast<sched_task_cfg *>(uintptr_t(0x5a5a5a5a));
    struct Case {
        const char *what;
        int code;
        std::string payload;
        std::string first_bytes;
    };
    const Case cases[] = {
        {"add of a whole record", 0, bytes_of(task), std::string("\0\0\0\0\xC8\x09\0\0", 8)},
        {"start of a task file path", 5, kTaskPath, std::string("\x05\0\0\0\x39\0\0\0", 8)},
        {"empty payload", 4, "", std::string("\x04\0\0\0\0\0\0\0", 8)},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(send_command(c.code, c.payload.data(), int(c.payload.size())), 0);
            std::string sent = pipe.drain();
            EXPECT_EQ(sent.size(), c.payload.size() + 8);
            EXPECT_EQ(sent.substr(0, 8), c.first_bytes);
            EXPECT_EQ(sent, header(c.code, int32_t(c.payload.size())) + c.payload);
        }();
    EXPECT_EQ(cases[0].payload.size() + 8, 2512u);
    EXPECT_EQ(cases[1].payload.size() + 8, 65u);
}

TEST_F(CommandPipe, RefusedMessagesSendNothing) {
    FifoReader pipe;
    const char payload[] = "/x";
    EXPECT_EQ(send_command(5, payload, -1), -1);
    EXPECT_EQ(send_command(5, nullptr, 2), -1);
    EXPECT_EQ(pipe.drain(), "");
    EXPECT_EQ(send_command(5, nullptr, 0), 0);
    EXPECT_EQ(pipe.drain(), header(5, 0));
}

TEST_F(CommandPipe, MissingPipeFailsAndCreatesNothing) {
    EXPECT_EQ(send_command(5, "/x", 2), -1);
    EXPECT_FALSE(tr_test::exists(tr_test::kPipeFolder));
    tr_test::mkdir_p(tr_test::kPipeFolder);
    EXPECT_EQ(send_command(5, "/x", 2), -1);
    EXPECT_TRUE(tr_test::list_dir(tr_test::kPipeFolder).empty());
}

// Nothing but a pipe of root's or the caller's, in a scratch folder no one
// else controls, receives a message: a file, a link or another user's pipe
// planted at the name would otherwise get the whole record, passwords and
// all. The planted pipes have a reader, so that only the check can stop the
// send.
TEST_F(CommandPipe, AnythingButTheDaemonsPipeReceivesNothing) {
    tr_test::mkdir_p("/tmp/elsewhere");
    ASSERT_EQ(mkfifo("/tmp/elsewhere/fifo", 0666), 0);
    int elsewhere = open("/tmp/elsewhere/fifo", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(elsewhere, 0);
    struct Case {
        const char *what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a regular file", [] { tr_test::write_file(kPipePath, "", 0666); }},
        {"a link to a pipe", [] { ASSERT_EQ(symlink("/tmp/elsewhere/fifo", kPipePath), 0); }},
        {"a link to a file",
         [] {
             tr_test::write_file("/tmp/elsewhere/file", "", 0666);
             ASSERT_EQ(symlink("/tmp/elsewhere/file", kPipePath), 0);
         }},
        {"another user's pipe, planted by that user in a sticky folder",
         [] {
             ASSERT_EQ(chmod(tr_test::kPipeFolder, 01777), 0);
             ASSERT_EQ(tr_test::run_in_child([] {
                           if (setgid(1234) != 0 || setuid(1234) != 0) return 1;
                           return mkfifo(kPipePath, 0622) == 0 ? 0 : 2;
                       }),
                       0);
         }},
        {"the daemon's pipe in a folder everyone may write",
         [] {
             ASSERT_EQ(mkfifo(kPipePath, 0600), 0);
             ASSERT_EQ(chmod(tr_test::kPipeFolder, 0777), 0);
         }},
        {"the daemon's pipe in another user's folder",
         [] {
             ASSERT_EQ(mkfifo(kPipePath, 0600), 0);
             ASSERT_EQ(chown(tr_test::kPipeFolder, 1234, 1234), 0);
         }},
    };
    const std::string secret = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "secret.xml";
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::clear_tree(tr_test::kPipeFolder);
            rmdir(tr_test::kPipeFolder);
            ASSERT_EQ(mkdir(tr_test::kPipeFolder, 0755), 0);
            c.plant();
            struct stat st;
            int planted = -1;
            if (lstat(kPipePath, &st) == 0 && S_ISFIFO(st.st_mode))
                planted = open(kPipePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            errno = 0;
            EXPECT_EQ(send_command(4, secret.data(), int(secret.size())), -1);
            EXPECT_EQ(errno, EPERM);
            char buf[4096];
            if (planted >= 0) {
                EXPECT_EQ(read(planted, buf, sizeof buf), -1) << "the planted pipe got the message";
                close(planted);
            }
            EXPECT_EQ(read(elsewhere, buf, sizeof buf), -1) << "the pipe behind the link got it";
            if (lstat(kPipePath, &st) == 0 && S_ISREG(st.st_mode)) {
                EXPECT_EQ(st.st_size, 0);
            }
            if (stat("/tmp/elsewhere/file", &st) == 0) {
                EXPECT_EQ(st.st_size, 0);
            }
        }();
    close(elsewhere);
}

// With no one reading, a message would be lost as the pipe closes: the send
// fails with ENXIO instead of claiming success, and nothing waits.
TEST_F(CommandPipe, NoReaderFailsWithEnxio) {
    tr_test::mkdir_p(tr_test::kPipeFolder);
    ASSERT_EQ(mkfifo(kPipePath, 0600), 0);
    errno = 0;
    EXPECT_EQ(send_command(5, "/x", 2), -1);
    EXPECT_EQ(errno, ENXIO);
    FifoReader pipe;
    EXPECT_EQ(send_command(5, "/x", 2), 0);
    EXPECT_EQ(pipe.drain(), header(5, 2) + "/x");
}

// A message goes into the pipe in one piece or not at all only up to
// PIPE_BUF bytes: anything longer is refused before the pipe is touched.
TEST_F(CommandPipe, MessagesAbovePipeBufAreRefused) {
    FifoReader pipe;
    std::string largest(PIPE_BUF - 8, 'p');
    ASSERT_EQ(send_command(5, largest.data(), int(largest.size())), 0);
    EXPECT_EQ(pipe.drain(), header(5, int32_t(largest.size())) + largest);
    std::string longer(PIPE_BUF - 7, 'p');
    errno = 0;
    EXPECT_EQ(send_command(5, longer.data(), int(longer.size())), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(pipe.drain(), "");
}

// What each of the concurrent senders sends as its n-th message: alternately
// a whole record and a path, both naming sender and sequence number.
uint64_t stamp(int sender, int seq) { return uint64_t(sender) * 100000 + uint64_t(seq); }
std::string expected_payload(int sender, int seq) {
    if (seq % 2 == 0)
        return bytes_of(tr_test::sample_task(stamp(sender, seq), "alice", "concurrent"));
    return "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "" +
           tr_test::task_file_name(stamp(sender, seq));
}
int expected_code(int seq) { return seq % 2 == 0 ? 0 : 5; }

TEST_F(CommandPipe, ConcurrentSendersNeverInterleaveOrLose) {
    constexpr int kSenders = 8;
    constexpr int kPerSender = 1000;
    FifoReader pipe;
    // Senders still running when the test ends (blocked on a pipe that no
    // one drains any more) are killed and reaped.
    tr_test::Children senders;
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.start([sender] {
            for (int seq = 0; seq < kPerSender; ++seq) {
                std::string payload = expected_payload(sender, seq);
                if (send_command(expected_code(seq), payload.data(), int(payload.size())) != 0)
                    return 1;
            }
            return 0;
        });
    }

    // Drain while they send; each message must be whole and in its sender's
    // order. The poll limit only keeps a lost message from hanging the test.
    std::map<int, int> next_seq;
    std::string stream;
    int received = 0, broken = 0;
    char buf[65536];
    while (received < kSenders * kPerSender && broken == 0) {
        struct pollfd ready = {pipe.fd(), POLLIN, 0};
        if (poll(&ready, 1, 60000) <= 0) break;
        ssize_t n = read(pipe.fd(), buf, sizeof buf);
        if (n > 0) stream.append(buf, size_t(n));
        while (stream.size() >= 8) {
            int32_t code, length;
            std::memcpy(&code, stream.data(), 4);
            std::memcpy(&length, stream.data() + 4, 4);
            if (length < 0 || length > 4096) {
                ++broken;
                break;
            }
            if (stream.size() < 8 + size_t(length)) break;
            std::string payload = stream.substr(8, size_t(length));
            stream.erase(0, 8 + size_t(length));
            uint64_t addat = 0;
            if (code == 0 && payload.size() == sizeof(sched_task_cfg)) {
                sched_task_cfg task;
                std::memcpy(&task, payload.data(), sizeof task);
                addat = task.addat;
            } else if (code == 5 && payload.size() > 24) {
                addat = std::strtoull(payload.substr(payload.size() - 24, 20).c_str(), nullptr, 10);
            }
            int sender = int(addat / 100000), seq = int(addat % 100000);
            if (sender >= kSenders || seq != next_seq[sender] || code != expected_code(seq) ||
                payload != expected_payload(sender, seq)) {
                ++broken;
                break;
            }
            ++next_seq[sender];
            ++received;
        }
    }
    // On a failure here the senders may be blocked: they are killed, not awaited.
    ASSERT_EQ(broken, 0) << "a message arrived cut or mixed, after " << received;
    ASSERT_EQ(received, kSenders * kPerSender);
    EXPECT_EQ(senders.wait_all(), std::vector<int>(kSenders, 0));
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(pipe.drain(), "");
}

}  // namespace
