// SPDX-License-Identifier: MIT
// The moment between the making of a test's wget folder and its lock, when
// another test's sweep may take the new folder for a killed test's: staged
// with a real second process that sweeps, or that takes the lock and stops
// (as a sweep stopped with SIGSTOP), exactly there.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <string>
#include <vector>

#include "loopback_servers.h"
#include "probe/wget_folder.h"
#include "wget_folders.h"

namespace {

using taskrover::run_before_wget_folder_lock_for_testing;
using tr_test::wget_folders;

// The folders the hook met, in order.
std::vector<std::string> g_met;
pid_t g_stopped_sweep = -1;

// Another process sweeps, to its end, before the folder is locked.
void sweep_elsewhere(const char *folder) {
    g_met.push_back(folder);
    run_before_wget_folder_lock_for_testing(nullptr);
    tr_test::run_in_child([] {
        taskrover::remove_stale_wget_folders();
        return 0;
    });
}

// Another process takes the folder's lock, as a sweep does, and stops there.
void stop_a_sweep_on_it(const char *folder) {
    g_met.push_back(folder);
    run_before_wget_folder_lock_for_testing(nullptr);
    std::string path = folder;
    std::fflush(nullptr);
    g_stopped_sweep = ::fork();
    if (g_stopped_sweep == 0) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status;
    ::waitpid(g_stopped_sweep, &status, WUNTRACED);
}

class WgetFolderWindowTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        g_met.clear();
        tr_test::mkdir_p("/tmp/www");
        tr_test::write_sized_file("/tmp/www/f.bin", 5000);
    }
    void TearDown() override { run_before_wget_folder_lock_for_testing(nullptr); }
};

TEST_F(WgetFolderWindowTest, SweepBetweenMakingAndLocking) {
    struct Case {
        const char *what;
        void (*elsewhere)(const char *);
    } cases[] = {
        {"another test's sweep removes the new folder", sweep_elsewhere},
        {"another test's sweep holds the new folder and stops", stop_a_sweep_on_it},
    };
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(server);
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            g_met.clear();
            run_before_wget_folder_lock_for_testing(c.elsewhere);
            // The test takes another folder, without waiting for the stopped
            // sweep, and its verdict is right.
            test_result r = test_http_conn(server.url("http", "/f.bin").c_str(), "alice", "secret");
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.size, 5000);
            ASSERT_EQ(g_met.size(), 1u) << "the hook did not run";
            if (g_stopped_sweep > 0) {
                // The folder the stopped sweep holds stays until it is let go...
                EXPECT_EQ(wget_folders(), std::vector<std::string>{g_met[0].substr(5)});
                ::kill(g_stopped_sweep, SIGKILL);
                int status;
                ::waitpid(g_stopped_sweep, &status, 0);
                g_stopped_sweep = -1;
                // ...and the next test removes it.
                r = test_http_conn(server.url("http", "/f.bin").c_str(), nullptr, nullptr);
                EXPECT_EQ(r.result, 0);
            }
            EXPECT_EQ(wget_folders(), std::vector<std::string>{});
        }();
}

TEST_F(WgetFolderWindowTest, ClaimedFolderIsLockedAndPrivate) {
    std::unique_ptr<taskrover::WgetFolder> folder = taskrover::WgetFolder::claim();
    ASSERT_TRUE(folder);
    struct stat st;
    ASSERT_EQ(::lstat(folder->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(taskrover::is_wget_folder_name(folder->path().c_str() + 5));
    // Another process's sweep finds it held and leaves it.
    EXPECT_EQ(tr_test::run_in_child([] {
                  taskrover::remove_stale_wget_folders();
                  return 0;
              }),
              0);
    EXPECT_EQ(::lstat(folder->path().c_str(), &st), 0);
    std::string path = folder->path();
    folder.reset();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
