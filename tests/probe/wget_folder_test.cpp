// SPDX-License-Identifier: MIT
// The private folders of wget runs (/tmp/taskrover-wget.XXXXXX) that killed
// source tests leave: the next test of the same user removes them, and
// nothing else: not a living test's folder, not another user's, not a link
// or a file of that name, not what such a link leads to.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "loopback_servers.h"
#include "wget_folders.h"

namespace {

using tr_test::wget_folders;

constexpr uid_t kSecondUser = 1001;

class WgetFolderTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        // wget, orphaned by a kill, comes back to this process to be reaped.
        subreaper_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    }
    void TearDown() override {
        tr_test::reap_leftovers();
        if (subreaper_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // A source test that fails at once (nothing listens there), as uid.
    static int quick_test_as(uid_t uid) {
        return tr_test::run_in_child([uid] {
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) return 126;
            std::string url = "http://127.0.0.1:" + std::to_string(tr_test::closed_port()) + "/f";
            return test_http_conn(url.c_str(), nullptr, nullptr).result == -1 ? 0 : 1;
        });
    }

    // A process of uid that runs an HTTP test against silent, killed with
    // SIGKILL while its wget waits there.
    static void kill_a_test_as(uid_t uid, tr_test::SilentServer &silent) {
        std::fflush(nullptr);
        pid_t test = ::fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
            test_http_conn(silent.url("/f.bin").c_str(), "alice", "secret");
            ::_exit(0);
        }
        EXPECT_TRUE(silent.wait_for_connection()) << "wget did not connect";
        ::kill(test, SIGKILL);
        int status;
        ::waitpid(test, &status, 0);
        silent.hang_up();
    }

private:
    bool subreaper_ = false;
};

TEST_F(WgetFolderTest, KilledTestsFolderIsRemovedByTheNextTest) {
    struct Case {
        const char *what;
        bool whole_group;
    } cases[] = {
        {"the helper killed, its wget left running", false},
        {"the helper's process group killed (as the tool's --timeout does)", true},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::SilentServer silent;
            // A caller in a process group of its own starts the test in its helper.
            std::fflush(nullptr);
            pid_t caller = ::fork();
            ASSERT_GE(caller, 0);
            if (caller == 0) {
                ::setpgid(0, 0);
                if (sched_test_download("killed", silent.url("/f.bin").c_str(), 0, "alice",
                                        "secret", nullptr) != 0)
                    ::_exit(3);
                int status;
                while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
                }
                ::_exit(0);
            }
            ::setpgid(caller, caller);
            ASSERT_TRUE(silent.wait_for_connection()) << "wget did not connect";
            std::vector<pid_t> helper = tr_test::children_of(caller);
            ASSERT_EQ(helper.size(), 1u);
            ::kill(c.whole_group ? -caller : helper[0], SIGKILL);
            int status;
            ::waitpid(caller, &status, 0);
            silent.hang_up();
            // Until the killed helper has ended, it holds its lock.
            tr_test::reap_leftovers();
            EXPECT_EQ(wget_folders().size(), 1u) << "the killed test left no folder to remove";

            EXPECT_EQ(quick_test_as(0), 0);
            EXPECT_EQ(wget_folders(), std::vector<std::string>{});
        }();
}

TEST_F(WgetFolderTest, OnlyTheCallersOwnFoldersAreRemoved) {
    TR_NEEDS_OTHER_USERS();
    tr_test::SilentServer silent;
    kill_a_test_as(0, silent);
    kill_a_test_as(kSecondUser, silent);
    std::vector<std::string> left = wget_folders();
    ASSERT_EQ(left.size(), 2u);
    const std::string roots = tr_test::owner_of(left[0]) == 0 ? left[0] : left[1];
    const std::string others = roots == left[0] ? left[1] : left[0];
    ASSERT_EQ(tr_test::owner_of(others), static_cast<long>(kSecondUser));

    // The second user's test removes hers, and cannot touch root's.
    EXPECT_EQ(quick_test_as(kSecondUser), 0);
    EXPECT_EQ(wget_folders(), std::vector<std::string>{roots});

    // Root's test removes root's, not hers.
    kill_a_test_as(kSecondUser, silent);
    left = wget_folders();
    ASSERT_EQ(left.size(), 2u);
    const std::string hers = left[0] == roots ? left[1] : left[0];
    std::vector<std::string> her_files = tr_test::list_dir("/tmp/" + hers);
    ASSERT_FALSE(her_files.empty());
    struct stat before;
    ASSERT_EQ(::lstat(("/tmp/" + hers).c_str(), &before), 0);
    EXPECT_EQ(quick_test_as(0), 0);
    EXPECT_EQ(wget_folders(), std::vector<std::string>{hers});
    EXPECT_EQ(tr_test::list_dir("/tmp/" + hers), her_files);
    struct stat after;
    ASSERT_EQ(::lstat(("/tmp/" + hers).c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(after.st_ctime, before.st_ctime);
}

// A process that holds an exclusive flock on a folder, as a living test
// does, until the object goes.
class FolderHolder {
public:
    explicit FolderHolder(const std::string &folder) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            ssize_t written = ::write(ready[1], &byte, 1);
            ssize_t read_back = ::read(release_[0], &byte, 1);
            ::_exit(written == 1 && read_back >= 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 'n';
        holding_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~FolderHolder() {
        ::close(release_[1]);
        int status;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    FolderHolder(const FolderHolder &) = delete;
    FolderHolder &operator=(const FolderHolder &) = delete;
    bool holding() const { return holding_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

TEST_F(WgetFolderTest, OnlyUnheldFoldersOfThatNameFormGo) {
    tr_test::mkdir_p("/tmp/victim");
    tr_test::write_file("/tmp/victim/keep", "mine\n");
    // What a killed test leaves, with a link inside that leads out.
    tr_test::mkdir_p("/tmp/taskrover-wget.Stale1", 0700);
    tr_test::write_file("/tmp/taskrover-wget.Stale1/wgetrc", "netrc = on\n", 0600);
    ASSERT_EQ(::symlink("/proc/self/fd/3", "/tmp/taskrover-wget.Stale1/.netrc"), 0);
    ASSERT_EQ(::symlink("/tmp/victim", "/tmp/taskrover-wget.Stale1/out"), 0);
    ASSERT_EQ(::symlink("/tmp/victim", "/tmp/taskrover-wget.Link01"), 0);
    tr_test::write_file("/tmp/taskrover-wget.File01", "a file\n");
    for (const char *name : {"taskrover-wget.short", "taskrover-wget.toolong",
                             "taskrover-wget.a-b_c.", "taskrover-wget.Held01", "taskrover-wget"}) {
        tr_test::mkdir_p(std::string("/tmp/") + name, 0700);
        tr_test::write_file(std::string("/tmp/") + name + "/wgetrc", "netrc = on\n", 0600);
    }
    FolderHolder living("/tmp/taskrover-wget.Held01");
    ASSERT_TRUE(living.holding());

    EXPECT_EQ(quick_test_as(0), 0);
    struct Case {
        const char *what, *name;
        bool stays;
    } cases[] = {
        {"folder of a killed test", "taskrover-wget.Stale1", false},
        {"link of that name form", "taskrover-wget.Link01", true},
        {"file of that name form", "taskrover-wget.File01", true},
        {"folder with a shorter name", "taskrover-wget.short", true},
        {"folder with a longer name", "taskrover-wget.toolong", true},
        {"folder with characters mkdtemp does not use", "taskrover-wget.a-b_c.", true},
        {"folder without the random part", "taskrover-wget", true},
        {"folder a living test holds", "taskrover-wget.Held01", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct stat st;
        EXPECT_EQ(::lstat((std::string("/tmp/") + c.name).c_str(), &st) == 0, c.stays);
    }
    EXPECT_EQ(tr_test::list_dir("/tmp/victim"), std::vector<std::string>{"keep"});
    EXPECT_EQ(tr_test::read_file("/tmp/victim/keep"), "mine\n");
    EXPECT_EQ(tr_test::list_dir("/tmp/taskrover-wget.Held01"), std::vector<std::string>{"wgetrc"});
}

TEST_F(WgetFolderTest, ConcurrentTestsKeepTheirFolders) {
    tr_test::mkdir_p("/tmp/www");
    tr_test::write_sized_file("/tmp/www/f.bin", 5000);
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(server);
    const std::string url = server.url("http", "/f.bin");
    const int rounds = tr_test::scaled(30, 3);
    // Four tests at a time, each sweeping while the others live, beside a
    // process that leaves folders as killed tests do, for the sweeps to race
    // for.
    tr_test::Children children;
    ASSERT_TRUE(children.start(5, [&](int i) {
        if (i == 4) {
            for (int n = 0; n < 4 * rounds; ++n) {
                char name[] = "/tmp/taskrover-wget.XXXXXX";
                if (!::mkdtemp(name)) return 1;
                // A sweep may have taken the folder already.
                int rc = ::open((std::string(name) + "/wgetrc").c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (rc >= 0) ::close(rc);
                ::usleep(1000);
            }
            return 0;
        }
        int wrong = 0;
        for (int n = 0; n < rounds; ++n) {
            test_result r = test_http_conn(url.c_str(), nullptr, nullptr);
            if (r.result != 0 || r.size != 5000) ++wrong;
        }
        return wrong;
    }));
    EXPECT_EQ(children.wait_all(), (std::vector<int>{0, 0, 0, 0, 0}))
        << "wrong verdicts in the tests";
    EXPECT_EQ(quick_test_as(0), 0);
    EXPECT_EQ(wget_folders(), std::vector<std::string>{});
}

}  // namespace
