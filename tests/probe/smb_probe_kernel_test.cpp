// SPDX-License-Identifier: MIT
// The SMB source test against the kernel's own CIFS client and a real Samba
// server (smbd, and nmbd for a host given by name) on loopback, through the
// public calls alone. It needs a kernel with the cifs file system and root:
// scripts/test-vm runs it in a small virtual machine that has both. Where
// either is missing every test skips, saying why; with
// TASKROVER_REQUIRE_KERNEL_CIFS set (as in that machine) it fails instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "samba_server.h"
#include "syscall_filter.h"
#include "taskrover.h"
#include "test_outcome.h"

namespace {

using tr_test::SambaServer;

const char *const kScratch = TASKROVER_SCRATCH_FOLDER;
// Sparse, so it costs no room: larger than any 32-bit file offset.
const long long kLargeSize = 5LL << 30;

// The users, one for each kind of password: commas inside, at both ends and
// beside a space, none at all.
const std::vector<tr_test::SambaUser> kUsers = {{"alice", "plain"},
                                                {"bob", "se,cret"},
                                                {"carol", ",x, ,"}};
const std::vector<tr_test::SambaShare> kShares = {{"music", "/mnt/shares/music", false},
                                                  {"public", "/mnt/shares/public", true}};

bool kernel_has_cifs() {
    std::string filesystems;
    try {
        filesystems = tr_test::read_file("/proc/filesystems");
    } catch (...) {
        return false;
    }
    return filesystems.find("\tcifs\n") != std::string::npos;
}

// Why these tests cannot run here, or empty.
std::string missing_piece() {
    if (!tr_test::other_users_available())
        return "mounting CIFS needs root in the machine's own user namespace";
    if (!kernel_has_cifs())
        return "the kernel has no CIFS file system (no cifs in /proc/filesystems); "
               "scripts/test-vm runs these tests in a virtual machine that has one";
    return SambaServer::unavailable(true);
}

bool required() { return std::getenv("TASKROVER_REQUIRE_KERNEL_CIFS") != nullptr; }

std::vector<std::string> cifs_mounts() {
    std::vector<std::string> found;
    std::string line;
    std::string info = tr_test::read_file("/proc/self/mountinfo");
    size_t start = 0;
    while (start < info.size()) {
        size_t end = info.find('\n', start);
        if (end == std::string::npos) end = info.size();
        line = info.substr(start, end - start);
        if (line.find(" - cifs ") != std::string::npos ||
            line.find(" - smb3 ") != std::string::npos)
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

// The one test child's wait status, waited for two minutes at most (far
// longer than a test takes); -1 when none ended.
int reap_test_child() {
    int status = 0;
    for (int waited_ms = 0; waited_ms < 120 * 1000; waited_ms += 10) {
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) return status;
        if (pid < 0 && errno != EINTR) break;
        ::usleep(10 * 1000);
    }
    return -1;
}

struct Case {
    const char *what;
    const char *path;
    int dl_type;
    const char *user;
    const char *password;
    int result;
    long long size;
};

// One server for all the tests (it takes seconds to start in an emulated
// machine), serving files that no test changes.
class SmbKernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        missing_ = missing_piece();
        if (!missing_.empty()) return;
        tr_test::reset_state();
        tr_test::mkdir_p("/mnt/shares/music/album");
        tr_test::mkdir_p("/mnt/shares/public");
        tr_test::write_file("/mnt/shares/music/song.mp3", std::string(5000, 'm'));
        tr_test::write_file("/mnt/shares/music/empty.txt", "");
        tr_test::write_file("/mnt/shares/music/album/track1.mp3", "t1");
        tr_test::write_file("/mnt/shares/music/a, b.txt", "comma and space");
        tr_test::write_file("/mnt/shares/public/readme.txt", "read me");
        int fd = ::open(kLargeFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, kLargeSize) != 0) missing_ = "no sparse file in /mnt";
        if (fd >= 0) ::close(fd);
        server_ = new SambaServer(kUsers, kShares, true);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        // The sandbox's own clean-up may not remove a file this large on a
        // 32-bit build.
        ::unlink(kLargeFile);
    }

    void SetUp() override {
        if (!missing_.empty()) {
            if (required()) FAIL() << missing_;
            GTEST_SKIP() << missing_;
        }
        ASSERT_TRUE(server_->failure().empty()) << "Samba did not start: " << server_->failure();
        tr_test::mkdir_p(kScratch);
        tmp_before_ = tr_test::list_dir("/tmp");
    }

    // Nothing of a test may outlive it: no mount, no mount point, no file
    // in the scratch folder or beside it.
    void expect_nothing_left() {
        EXPECT_EQ(cifs_mounts(), std::vector<std::string>{});
        EXPECT_EQ(tr_test::list_dir(kScratch), std::vector<std::string>{});
        EXPECT_EQ(tr_test::list_dir("/tmp"), tmp_before_);
    }

    // Empty folders that a test child stopped at its mount call left: its
    // private mount point folder and the folder inside it that the share
    // would have been mounted on.
    void remove_left_mount_points() {
        for (const std::string &name : tr_test::list_dir(kScratch)) {
            const std::string folder = std::string(kScratch) + "/" + name;
            for (const std::string &inner : tr_test::list_dir(folder))
                ::rmdir((folder + "/" + inner).c_str());
            ::rmdir(folder.c_str());
        }
        for (const std::string &name : tr_test::list_dir("/tmp"))
            if (std::find(tmp_before_.begin(), tmp_before_.end(), name) == tmp_before_.end())
                ::rmdir(("/tmp/" + name).c_str());
    }

    void run_table(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            test_result verdict = test_smb_conn("k", c.path, c.dl_type, c.user, c.password);
            EXPECT_EQ(verdict.result, c.result);
            EXPECT_EQ(verdict.size, c.size);
            expect_nothing_left();
        }
    }

    static const char *const kLargeFile;
    static std::string missing_;
    static SambaServer *server_;

private:
    std::vector<std::string> tmp_before_;
};

const char *const SmbKernelTest::kLargeFile = "/mnt/shares/music/movie.mkv";
std::string SmbKernelTest::missing_;
SambaServer *SmbKernelTest::server_ = nullptr;

TEST_F(SmbKernelTest, FilesFoldersAndShares) {
    run_table({
        {"file with its size", "//127.0.0.1/music/song.mp3", 0, "alice", "plain", 0, 5000},
        {"empty file", "//127.0.0.1/music/empty.txt", 0, "alice", "plain", 0, 0},
        {"file in a folder", "//127.0.0.1/music/album/track1.mp3", 0, "alice", "plain", 0, 2},
        {"file above 4 GiB", "//127.0.0.1/music/movie.mkv", 0, "alice", "plain", 0, kLargeSize},
        {"name with a comma and a space", "//127.0.0.1/music/a, b.txt", 0, "alice", "plain", 0, 15},
        {"folder", "//127.0.0.1/music/album", 1, "alice", "plain", 0, -1},
        {"folder with a final slash", "//127.0.0.1/music/album/", 1, "alice", "plain", 0, -1},
        {"the share itself", "//127.0.0.1/music", 1, "alice", "plain", 0, -1},
        {"the share with a final slash", "//127.0.0.1/music/", 1, "alice", "plain", 0, -1},
        {"the share asked for as a file", "//127.0.0.1/music", 0, "alice", "plain", -1, -1},
        {"file asked for as a folder", "//127.0.0.1/music/song.mp3", 1, "alice", "plain", -1, -1},
        {"folder asked for as a file", "//127.0.0.1/music/album", 0, "alice", "plain", -1, -1},
        {"missing path", "//127.0.0.1/music/nothing.mp3", 0, "alice", "plain", -1, -1},
        {"missing folder", "//127.0.0.1/music/nothing/", 1, "alice", "plain", -1, -1},
        {"missing share", "//127.0.0.1/video/song.mp3", 0, "alice", "plain", -1, -1},
        {"'..' above the share", "//127.0.0.1/music/../public/readme.txt", 0, "alice", "plain", -1,
         -1},
        {"'..' that stays inside", "//127.0.0.1/music/album/../song.mp3", 0, "alice", "plain", 0,
         5000},
        {"no server at the address", "//127.0.0.2/music/song.mp3", 0, "alice", "plain", -1, -1},
    });
}

TEST_F(SmbKernelTest, UsersGuestsAndPasswords) {
    run_table({
        {"wrong password", "//127.0.0.1/music/song.mp3", 0, "alice", "wrong", -1, -1},
        {"empty password", "//127.0.0.1/music/song.mp3", 0, "alice", "", -1, -1},
        {"unknown user", "//127.0.0.1/music/song.mp3", 0, "mallory", "plain", -1, -1},
        {"guest share, no user", "//127.0.0.1/public/readme.txt", 0, nullptr, "", 0, 7},
        {"guest share, empty user", "//127.0.0.1/public/readme.txt", 0, "", "ignored,x", 0, 7},
        {"guest share, a user", "//127.0.0.1/public/readme.txt", 0, "alice", "plain", 0, 7},
        {"user share as guest", "//127.0.0.1/music/song.mp3", 0, "", "", -1, -1},
        // The kernel reads ",," inside pass= as one comma; the library
        // doubles every comma of the password.
        {"password with a comma", "//127.0.0.1/music/song.mp3", 0, "bob", "se,cret", 0, 5000},
        {"password with commas at both ends and a space", "//127.0.0.1/music/song.mp3", 0, "carol",
         ",x, ,", 0, 5000},
        {"password doubled by the caller", "//127.0.0.1/music/song.mp3", 0, "bob", "se,,cret", -1,
         -1},
        {"password with its comma left out", "//127.0.0.1/music/song.mp3", 0, "bob", "secret", -1,
         -1},
    });
}

// A comma in the user name would end user= and start an option of the
// caller's choosing ("bob,uid=0" with bob's password would be mounted): the
// test fails before anything is mounted. The mount calls end the process
// that makes them, so a mount that was attempted cannot go unseen.
TEST_F(SmbKernelTest, UserNameWithACommaIsNeverMounted) {
    if (!tr_test::syscall_filters_built())
        GTEST_SKIP() << "the tests were built without libseccomp";
    if (tr_test::under_valgrind()) GTEST_SKIP() << "valgrind answers the mount API's calls itself";
    constexpr int kMounted = 42;
    struct NameCase {
        const char *what;
        const char *user;
        int status;
    };
    const NameCase cases[] = {
        {"user name with a comma", "bob,uid=0", 0},
        {"user name with a comma and pass=", "bob,pass=se,,cret", 0},
        {"plain user name (the mount is seen)", "bob", kMounted},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        int status = tr_test::run_in_child([&c] {
            if (!tr_test::exit_at_mount_calls(kMounted).empty()) return 3;
            test_result verdict =
                test_smb_conn("k", "//127.0.0.1/music/song.mp3", 0, c.user, "se,cret");
            return verdict.result == -1 && verdict.size == -1 ? 0 : 4;
        });
        EXPECT_EQ(status, c.status);
        // The child that was stopped at its mount call left its mount
        // point; nothing else may be left.
        if (status == kMounted) remove_left_mount_points();
        expect_nothing_left();
    }
}

TEST_F(SmbKernelTest, HostGivenByNameThroughNmblookup) {
    ASSERT_EQ(server_->wait_for_name(), "");
    EXPECT_EQ(tr_test::take_text(get_ipstring_by_hostname("trsmb")), SambaServer::kNameAddress);
    run_table({
        {"file on a host given by name", "//TRSMB/music/song.mp3", 0, "alice", "plain", 0, 5000},
        {"name in small letters", "//trsmb/public/readme.txt", 0, nullptr, "", 0, 7},
        {"unknown name", "//taskrover-nobody/music/song.mp3", 0, "alice", "plain", -1, -1},
    });
}

// Through the test child and its helper, as callers start the test.
TEST_F(SmbKernelTest, TestStartedInAChild) {
    const Case cases[] = {
        {"file", "//127.0.0.1/music/song.mp3", 0, "bob", "se,cret", 0, 5000},
        {"folder", "//127.0.0.1/music/album/", 1, "carol", ",x, ,", 0, -1},
        {"wrong password", "//127.0.0.1/music/song.mp3", 0, "bob", "wrong", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sched_test_download("kc", c.path, c.dl_type, c.user, c.password, nullptr), 0);
        int status = reap_test_child();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        test_result verdict{-2, -2};
        EXPECT_EQ(get_test_result("kc", &verdict), 0);
        EXPECT_EQ(verdict.result, c.result);
        EXPECT_EQ(verdict.size, c.size);
        EXPECT_EQ(remove_result("kc"), 0);
        expect_nothing_left();
    }
}

// The kernel's answers, as the test child leaves them beside its verdict.
TEST_F(SmbKernelTest, RefusalsSayWhy) {
    struct ReasonCase {
        const char *what;
        const char *path;
        int dl_type;
        const char *user;
        const char *password;
        std::string reason;
    } cases[] = {
        {"wrong password", "//127.0.0.1/music/song.mp3", 0, "alice", "wrong",
         "login incorrect or access refused (SMB mount: errno 13, EACCES)"},
        {"unknown user", "//127.0.0.1/music/song.mp3", 0, "mallory", "plain",
         "login incorrect or access refused (SMB mount: errno 13, EACCES)"},
        {"missing share", "//127.0.0.1/video/song.mp3", 0, "alice", "plain",
         "no such share (SMB mount: errno 2, ENOENT)"},
        {"no server at the address", "//127.0.0.2/music/song.mp3", 0, "alice", "plain",
         "connection refused"},
        {"missing path", "//127.0.0.1/music/nothing.mp3", 0, "alice", "plain",
         "No such file or directory (errno 2, ENOENT)"},
        {"folder asked for as a file", "//127.0.0.1/music/album", 0, "alice", "plain",
         TASKROVER_REASON_IS_A_FOLDER},
        {"file", "//127.0.0.1/music/song.mp3", 0, "alice", "plain", "(none)"},
    };
    for (const ReasonCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sched_test_download("kr", c.path, c.dl_type, c.user, c.password, nullptr), 0);
        reap_test_child();
        test_result verdict{-2, -2};
        EXPECT_EQ(get_test_result("kr", &verdict), 0);
        EXPECT_EQ(verdict.result, c.reason == "(none)" ? 0 : -1);
        EXPECT_EQ(tr_test::reason_of("kr"), c.reason);
        EXPECT_EQ(remove_result("kr"), 0);
        expect_nothing_left();
    }
}

}  // namespace
