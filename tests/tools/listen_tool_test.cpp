// SPDX-License-Identifier: MIT
// taskrover-listen, the stand-in daemon, run as a program against the
// library's real messages.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"

namespace {

using tr_test::bytes_of;
using tr_test::kPipeFolder;
using tr_test::kPipePath;

std::string listen_program() {
    if (const char *path = std::getenv("TASKROVER_LISTEN")) return path;
    const char *build = std::getenv("TASKROVER_BUILD_DIR");
    return build ? std::string(build) + "/tools/taskrover-listen/taskrover-listen" : "";
}

// Far longer than the program takes for anything a test asks of it, however
// slow the machine: only a fault reaches it, and fails the test saying so.
constexpr int kLimitMs = 120 * 1000;

// The program running with its standard output readable line by line.
class Listener {
public:
    // with_errors: its standard error comes through line() too.
    explicit Listener(std::vector<std::string> args, bool with_errors = false) {
        std::string program = listen_program();
        int fds[2];
        if (program.empty() || access(program.c_str(), X_OK) != 0 || pipe2(fds, O_CLOEXEC) != 0)
            return;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            if (with_errors) dup2(fds[1], 2);
            std::vector<std::string> command = tr_test::program_command(program);
            command.insert(command.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : command) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Listener() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGTERM);
            wait();
        }
        if (out_ >= 0) close(out_);
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }
    // The next line of output without its line feed; nothing at the end of
    // the output, or (failing the test) when none comes within kLimitMs.
    std::optional<std::string> line() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos || (ended_ && !pending_.empty())) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end == std::string::npos ? end : end + 1);
                return text;
            }
            if (ended_) return std::nullopt;
            struct pollfd ready = {out_, POLLIN, 0};
            int n = poll(&ready, 1, 100);
            if (n == 0 && std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "taskrover-listen printed no line within " << kLimitMs / 1000
                              << " s; so far: " << pending_;
                return std::nullopt;
            }
            if (n <= 0) continue;
            char buf[4096];
            ssize_t got = read(out_, buf, sizeof buf);
            if (got > 0)
                pending_.append(buf, size_t(got));
            else if (got == 0 || errno != EINTR)
                ended_ = true;
        }
    }
    void stop_with(int sig) { kill(pid_, sig); }
    pid_t pid() const { return pid_; }
    // The exit as wait() gives it, or nothing when the program is still
    // running after about ms milliseconds; it is then killed for good.
    std::optional<int> wait_at_most(int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return std::nullopt;
    }
    // The exit status (128 + n for signal n); a program still running after
    // kLimitMs is killed and fails the test (-1).
    int wait() {
        std::optional<int> status = wait_at_most(kLimitMs);
        if (!status)
            ADD_FAILURE() << "taskrover-listen did not end within " << kLimitMs / 1000 << " s";
        return status.value_or(-1);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool ended_ = false;
    bool waited_ = false;
};

// Writes bytes to the command pipe once the program reads it (within
// kLimitMs).
void write_raw(const std::string &bytes) {
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < kLimitMs; waited += 10) {
        fd = open(kPipePath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) usleep(10000);
    }
    ASSERT_GE(fd, 0) << "no reader opened " << kPipePath << " within " << kLimitMs / 1000 << " s";
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
}

std::string frame(int32_t code, int32_t length, const std::string &payload) {
    return bytes_of(code) + bytes_of(length) + payload;
}

const std::string kPath = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "00000000000000000042.xml";

class ListenTool : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        tr_test::SandboxTest::SetUp();
        if (access(listen_program().c_str(), X_OK) != 0)
            GTEST_SKIP() << "taskrover-listen not built";
    }
};

TEST_F(ListenTool, PrintsOneLinePerMessageAndSkipsBadOnes) {
    tr_test::FifoReader keep_open;  // made beforehand: the program must leave it
    Listener listener({"--count", "5"});
    ASSERT_TRUE(listener.started());

    sched_task_cfg task = tr_test::sample_task(42);
    ASSERT_EQ(sched_renew_task("alice", task), 0);
    std::optional<std::string> line = listener.line();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              "renew length=2504 task_name=\"nightly backup\" login_id=\"alice\" "
              "src=\"ftp://files.example/pub/disk image.iso\" dst=\"/mnt/HD_a4/Downloads\" "
              "rename=\"image.iso\" sched_type=1 dl_type=0 status=3 addat=42");

    // An unknown code and a good message in one write: the first is skipped
    // by its length and the second still comes through.
    write_raw(frame(3, 10, "0123456789") + frame(5, int32_t(kPath.size()), kPath));
    EXPECT_EQ(listener.line(), std::string("unknown-code code=3 length=10 skipped=18"));
    EXPECT_EQ(listener.line(), "start length=57 path=\"" + kPath + "\"");

    write_raw(frame(0, -5, "garbage"));
    EXPECT_EQ(listener.line(), std::string("bad-length code=0 length=-5 skipped=15"));
    ASSERT_EQ(send_command(4, kPath.data(), int(kPath.size())), 0);
    EXPECT_EQ(listener.line(), "stop length=57 path=\"" + kPath + "\"");

    EXPECT_EQ(listener.wait(), 0);
    EXPECT_TRUE(tr_test::exists(kPipePath));
}

TEST_F(ListenTool, JsonGivesOneObjectPerLine) {
    tr_test::FifoReader keep_open;
    Listener listener({"--json", "--count", "2"});
    ASSERT_TRUE(listener.started());
    sched_task_cfg task = tr_test::sample_task(7, "bob", "weekly");
    ASSERT_EQ(sched_renew_task("bob", task), 0);
    ASSERT_EQ(send_command(2, kPath.data(), int(kPath.size())), 0);

    auto record = nlohmann::json::parse(listener.line().value_or("{}"));
    EXPECT_EQ(record["command"], "renew");
    EXPECT_EQ(record["code"], 1);
    EXPECT_EQ(record["length"], 2504);
    EXPECT_EQ(record["task_name"], "weekly");
    EXPECT_EQ(record["login_id"], "bob");
    EXPECT_EQ(record["rename"], "image.iso");
    EXPECT_EQ(record["addat"], 7);
    EXPECT_FALSE(record.contains("src_passwd") || record.contains("dst_passwd"));
    auto path = nlohmann::json::parse(listener.line().value_or("{}"));
    EXPECT_EQ(path["command"], "remove");
    EXPECT_EQ(path["path"], kPath);
    EXPECT_EQ(listener.wait(), 0);
}

// Waits until the program has made its pipe, then holds it open so that a
// message sent before the program reads stays in it.
std::optional<tr_test::FifoReader> when_pipe_exists() {
    for (int i = 0; i < 6000 && !tr_test::exists(kPipePath); ++i) usleep(5000);
    if (!tr_test::exists(kPipePath)) return std::nullopt;
    return std::make_optional<tr_test::FifoReader>();
}

TEST_F(ListenTool, RemovesOnlyWhatItMade) {
    {
        Listener listener({"--count", "1"});
        ASSERT_TRUE(listener.started());
        auto keep_open = when_pipe_exists();
        ASSERT_TRUE(keep_open);
        ASSERT_EQ(send_command(5, kPath.data(), int(kPath.size())), 0);
        EXPECT_TRUE(listener.line());
        EXPECT_EQ(listener.wait(), 0);
        EXPECT_FALSE(tr_test::exists(kPipeFolder));  // folder and pipe were its own
    }
    tr_test::mkdir_p(kPipeFolder);
    tr_test::write_file(std::string(kPipeFolder) + "/sched_result_x", "0\n");
    {
        Listener listener({"--count", "1"});
        auto keep_open = when_pipe_exists();
        ASSERT_TRUE(keep_open);
        ASSERT_EQ(send_command(5, kPath.data(), int(kPath.size())), 0);
        EXPECT_TRUE(listener.line());
        EXPECT_EQ(listener.wait(), 0);
        EXPECT_EQ(tr_test::list_dir(kPipeFolder), std::vector<std::string>{"sched_result_x"});
    }
    // Without --count it runs until told to stop, and then still cleans up.
    for (int stop : {SIGTERM, SIGHUP, SIGINT})
        [&] {
            SCOPED_TRACE(strsignal(stop));
            Listener listener({});
            auto keep_open = when_pipe_exists();
            ASSERT_TRUE(keep_open);
            ASSERT_EQ(send_command(5, kPath.data(), int(kPath.size())), 0);
            EXPECT_TRUE(listener.line());
            listener.stop_with(stop);
            ASSERT_EQ(listener.wait(), 0) << strsignal(stop);  // else the pipe stays behind
            EXPECT_EQ(tr_test::list_dir(kPipeFolder), std::vector<std::string>{"sched_result_x"});
        }();
    // Something else at the pipe's path is neither used nor removed.
    tr_test::write_file(kPipePath, "not a pipe");
    Listener listener({"--count", "1"});
    EXPECT_FALSE(listener.line());
    EXPECT_EQ(listener.wait(), 1);
    EXPECT_EQ(tr_test::read_file(kPipePath), "not a pipe");
}

// True once the process has the command pipe open.
bool holds_pipe(pid_t pid) {
    struct stat pipe_status;
    if (stat(kPipePath, &pipe_status) != 0) return false;
    for (int fd = 0; fd < 64; ++fd) {
        struct stat st;
        std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        if (stat(link.c_str(), &st) == 0 && st.st_dev == pipe_status.st_dev &&
            st.st_ino == pipe_status.st_ino)
            return true;
    }
    return false;
}

// With two listeners on one pipe both are woken for each message and one of
// them finds it gone: that one must not wait in a read with its stop
// signals blocked, where only SIGKILL would end it.
TEST_F(ListenTool, TwoListenersOnOnePipeBothStopOnSigterm) {
    for (int stop : {SIGTERM, SIGINT})
        [&] {
            SCOPED_TRACE(strsignal(stop));
            Listener first({}), second({});
            ASSERT_TRUE(first.started() && second.started());
            for (int i = 0; i < 3000 && !(holds_pipe(first.pid()) && holds_pipe(second.pid())); ++i)
                usleep(5000);
            ASSERT_TRUE(holds_pipe(first.pid()) && holds_pipe(second.pid()));
            for (int i = 0; i < 20; ++i) {
                ASSERT_EQ(send_command(5, kPath.data(), int(kPath.size())), 0);
                usleep(10000);
            }
            first.stop_with(stop);
            second.stop_with(stop);
            EXPECT_EQ(first.wait_at_most(10000), std::optional<int>(0));
            EXPECT_EQ(second.wait_at_most(10000), std::optional<int>(0));
            tr_test::clear_tree(kPipeFolder);
            rmdir(kPipeFolder);
        }();
}

// A folder or pipe that another user owns or could replace is not served:
// whoever controls it could put a pipe of their own in its place and read
// every record sent. The program says why and leaves everything as it was.
TEST_F(ListenTool, RefusesAFolderOrPipeOthersControl) {
    struct Case {
        const char *what;
        uid_t folder_owner;
        mode_t folder_mode;
        bool hostile_pipe;  // the pipe made by uid 1234 in the folder
        const char *reason;
    };
    const Case cases[] = {
        {"another user's folder", 1234, 0755, false, "owned by another user"},
        {"a folder everyone may write", 0, 0777, false,
         "writable by other users without the sticky bit"},
        {"a folder its group may write", 0, 0775, false,
         "writable by other users without the sticky bit"},
        {"another user's pipe in a sticky folder", 0, 01777, true, "owned by another user"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::clear_tree(kPipeFolder);
            rmdir(kPipeFolder);
            ASSERT_EQ(mkdir(kPipeFolder, 0755), 0);
            ASSERT_EQ(chmod(kPipeFolder, c.folder_mode), 0);
            if (c.hostile_pipe) {
                ASSERT_EQ(tr_test::run_in_child([] {
                              if (setgid(1234) != 0 || setuid(1234) != 0) return 1;
                              return mkfifo(kPipePath, 0666) == 0 ? 0 : 2;
                          }),
                          0);
            }
            ASSERT_EQ(chown(kPipeFolder, c.folder_owner, c.folder_owner), 0);
            Listener listener({"--count", "1"}, true);
            ASSERT_TRUE(listener.started());
            std::string said = listener.line().value_or("");
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(listener.wait_at_most(10000), std::optional<int>(1));
            struct stat st;
            EXPECT_EQ(lstat(kPipePath, &st) == 0, c.hostile_pipe);
            ASSERT_EQ(lstat(kPipeFolder, &st), 0);
            EXPECT_EQ(st.st_uid, c.folder_owner);
            EXPECT_EQ(st.st_mode & 07777, c.folder_mode);
        }();
    // Root's folder open to all but sticky, as /tmp is, with its own pipe.
    tr_test::clear_tree(kPipeFolder);
    ASSERT_EQ(chmod(kPipeFolder, 01777), 0);
    Listener listener({"--count", "1"});
    auto keep_open = when_pipe_exists();
    ASSERT_TRUE(keep_open);
    ASSERT_EQ(send_command(5, kPath.data(), int(kPath.size())), 0);
    EXPECT_EQ(listener.line(), "start length=57 path=\"" + kPath + "\"");
    EXPECT_EQ(listener.wait_at_most(10000), std::optional<int>(0));
}

}  // namespace
