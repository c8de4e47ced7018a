// send_command on a real FIFO: the exact bytes of each message, the cases
// that send nothing, and many senders at once.
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"

namespace {

using tr_test::bytes_of;
using tr_test::FifoReader;
using tr_test::kPipePath;

const std::string kTaskPath = "/mnt/HD_a4/.systemfile/schedcfgs/00000000000000000042.xml";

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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(send_command(c.code, c.payload.data(), int(c.payload.size())), 0);
        std::string sent = pipe.drain();
        EXPECT_EQ(sent.size(), c.payload.size() + 8);
        EXPECT_EQ(sent.substr(0, 8), c.first_bytes);
        EXPECT_EQ(sent, header(c.code, int32_t(c.payload.size())) + c.payload);
    }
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

// A write that the system takes only in part is reported, not continued.
// A regular file on a one-page file system stands in for the pipe, since a
// blocking pipe write never comes back short.
TEST_F(CommandPipe, ShortWriteFails) {
    tr_test::mkdir_p(tr_test::kPipeFolder);
    ASSERT_EQ(mount("tr-full", tr_test::kPipeFolder, "tmpfs", 0, "size=4096"), 0);
    struct Unmount {
        ~Unmount() { umount2(tr_test::kPipeFolder, MNT_DETACH); }
    } unmount;
    tr_test::write_file(kPipePath, "");
    std::string big(6000, 'p');
    EXPECT_EQ(send_command(5, big.data(), int(big.size())), -1);
    struct stat st;
    ASSERT_EQ(stat(kPipePath, &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_LT(st.st_size, off_t(big.size() + 8));
}

// What each of the concurrent senders sends as its n-th message: alternately
// a whole record and a path, both naming sender and sequence number.
uint64_t stamp(int sender, int seq) { return uint64_t(sender) * 100000 + uint64_t(seq); }
std::string expected_payload(int sender, int seq) {
    if (seq % 2 == 0) return bytes_of(tr_test::sample_task(stamp(sender, seq), "alice", "concurrent"));
    char path[80];
    std::snprintf(path, sizeof path, "/mnt/HD_a4/.systemfile/schedcfgs/%020llu.xml",
                  static_cast<unsigned long long>(stamp(sender, seq)));
    return path;
}
int expected_code(int seq) { return seq % 2 == 0 ? 0 : 5; }

// Sender processes; any still running when the test ends (blocked on a pipe
// that no one drains any more) are killed and reaped.
class Senders {
public:
    template <typename Body>
    void start(Body body) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) _exit(body());
        if (pid > 0) pids_.push_back(pid);
    }
    bool all_succeeded() {
        bool ok = true;
        for (pid_t pid : pids_) {
            int status = 0;
            waitpid(pid, &status, 0);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        pids_.clear();
        return ok;
    }
    ~Senders() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

TEST_F(CommandPipe, ConcurrentSendersNeverInterleaveOrLose) {
    constexpr int kSenders = 8;
    constexpr int kPerSender = 1000;
    FifoReader pipe;
    Senders senders;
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
    EXPECT_TRUE(senders.all_succeeded());
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(pipe.drain(), "");
}

}  // namespace
