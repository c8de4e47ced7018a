// SPDX-License-Identifier: MIT
// The source user and password, the same in every subcommand of taskrover:
// --src-user wherever a source user is taken, one refusal for a user
// without a password, --password-stdin only with a user, and a URL holding
// credentials a fault of the command line in add and test alike.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tool_tasks.h"

namespace {

using namespace tr_test;

const char kNeedsPassword[] =
    "taskrover: --src-user carol needs a password: set TASKROVER_SRC_PASSWORD, use "
    "--password-stdin, or run on a terminal to be asked\n";
const char kStdinNeedsUser[] =
    "taskrover: --password-stdin reads the source user's password: give the user with "
    "--src-user\n";

// Standard input holding text (then its end), for --password-stdin.
class Input {
public:
    explicit Input(const std::string &text) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
        if (write(fds[1], text.data(), text.size()) != ssize_t(text.size())) std::abort();
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Input() { close(fd_); }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class CredentialsTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        write_file("/mnt/HD_a4/f", "x");
    }
};

TEST_F(CredentialsTest, EverySubcommandTakesTheSourceUserTheSameWay) {
    FifoReader daemon;
    const std::string bare = put_task({1700000000000, "alice", "bare"});
    const std::string kept = put_task({1700000000001, "alice", "kept"}, [](sched_task_cfg &t) {
        put(t.src_user, "dave");
        put(t.src_passwd, "kept-Pw");
    });
    const std::vector<std::string> add = {"add",   "--login",      "alice", "--name", "new",
                                          "--src", "/mnt/HD_a4/f", "--dst", "/d"};
    auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::map<std::string, std::string> password = {{"TASKROVER_SRC_PASSWORD", "env-Pw"}};
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string input;  // standard input; none when empty
        int status;
        std::string err;
    } cases[] = {
        {"add, a user without a password",
         with(add, {"--src-user", "carol"}),
         {},
         "",
         2,
         kNeedsPassword},
        {"test, a user without a password",
         {"test", "/mnt/HD_a4/f", "--src-user", "carol"},
         {},
         "",
         2,
         kNeedsPassword},
        {"test, --user is the same option",
         {"test", "/mnt/HD_a4/f", "--user", "carol"},
         {},
         "",
         2,
         kNeedsPassword},
        {"renew, a new user for a task without a password",
         {"renew", bare, "--login", "alice", "--src-user", "carol"},
         {},
         "",
         2,
         kNeedsPassword},
        {"add, --password-stdin without a user",
         with(add, {"--password-stdin"}),
         {},
         "stdin-Pw\n",
         2,
         kStdinNeedsUser},
        {"test, --password-stdin without a user",
         {"test", "/mnt/HD_a4/f", "--password-stdin"},
         {},
         "stdin-Pw\n",
         2,
         kStdinNeedsUser},
        {"renew, --password-stdin for a task without a user",
         {"renew", bare, "--login", "alice", "--password-stdin"},
         {},
         "stdin-Pw\n",
         2,
         kStdinNeedsUser},
        {"test with --src-user and a password",
         {"test", "/mnt/HD_a4/f", "--src-user", "carol"},
         password,
         "",
         0,
         ""},
        {"renew keeps the password the task has for a new user",
         {"renew", kept, "--login", "alice", "--src-user", "erin"},
         {},
         "",
         0,
         ""},
        {"renew reads a new password for the user the task has",
         {"renew", kept, "--login", "alice", "--password-stdin"},
         {},
         "stdin-Pw\n",
         0,
         ""},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            Input input(c.input);
            Outcome o = ToolRun(c.args, c.env, c.input.empty() ? -1 : input.fd()).finish();
            EXPECT_EQ(o.status, c.status) << o.err;
            if (c.status != 0) {
                EXPECT_EQ(o.err, c.err);
                EXPECT_EQ(o.out, "");
            }
        }();
    // Nothing refused was stored or sent.
    EXPECT_EQ(task_files(kStore).size(), 2u);
    EXPECT_STREQ(load_task(bare).src_user, "");
    EXPECT_STREQ(load_task(kept).src_user, "erin");
    EXPECT_STREQ(load_task(kept).src_passwd, "stdin-Pw");
    std::vector<Frame> frames = sent(daemon);
    ASSERT_EQ(frames.size(), 2u);  // the two renews that went through
    for (const Frame &f : frames) EXPECT_EQ(f.code, TASKROVER_CMD_RENEW);
}

TEST_F(CredentialsTest, CredentialsInsideAUrlAreACommandLineFaultInAddAndTest) {
    FifoReader daemon;
    const std::string url = "ftp://carol:url-Pw@127.0.0.1/pub/f.iso";
    const std::string why =
        "the URL holds a user name or password; give the user with --src-user and the password "
        "in TASKROVER_SRC_PASSWORD (or at the prompt) instead\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"add", "--login", "alice", "--name", "n", "--src", url, "--dst", "/d"},
         "taskrover: --src: " + why},
        {{"test", url}, "taskrover: " + why},
        {{"test", url, "--folder"}, "taskrover: " + why},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.args[0]);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err, c.err);
        }();
    EXPECT_TRUE(task_files(kStore).empty());
    EXPECT_TRUE(sent(daemon).empty());
}

}  // namespace
