// SPDX-License-Identifier: MIT
// open_beneath in both of its ways: openat2 with RESOLVE_BENEATH, and the
// walk that kernels without openat2 get, forced here whatever the kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "fixtures.h"
#include "platform/beneath.h"

namespace {

using taskrover::BeneathMode;
using taskrover::open_beneath;
using taskrover::UniqueFd;

// What was opened: 'f' a file, 'd' a folder, 'l' a link, '-' nothing.
char opened_kind(int folder_fd, const std::string &path, BeneathMode mode) {
    UniqueFd fd = open_beneath(folder_fd, path, mode);
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) return '-';
    if (S_ISREG(st.st_mode)) return 'f';
    if (S_ISDIR(st.st_mode)) return 'd';
    if (S_ISLNK(st.st_mode)) return 'l';
    return '?';
}

bool kernel_has_openat2() {
    errno = 0;
    UniqueFd probe(static_cast<int>(syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0)));
    return errno != ENOSYS;
}

class BeneathTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        tr_test::mkdir_p("/tmp/top/share/album");
        tr_test::write_file("/tmp/top/share/song", "s");
        tr_test::write_file("/tmp/top/share/album/track", "t");
        tr_test::write_file("/tmp/top/outside", "o");
        symlink("album", "/tmp/top/share/album_link");
        symlink("song", "/tmp/top/share/song_link");
        symlink("/etc", "/tmp/top/share/etc_link");
        symlink("..", "/tmp/top/share/up_link");
        share_.reset(open("/tmp/top/share", O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(share_);
    }
    UniqueFd share_;
};

TEST_F(BeneathTest, BothWaysStayBeneathTheFolder) {
    struct Case {
        const char *path;
        char with_openat2;  // links inside the folder are followed
        char without;       // no link is followed at any step
    };
    const Case cases[] = {
        {"", 'd', 'd'},
        {"song", 'f', 'f'},
        {"album", 'd', 'd'},
        {"album/", 'd', 'd'},
        {"album//track", 'f', 'f'},
        {"./album/./track", 'f', 'f'},
        {"album/../song", 'f', 'f'},
        {"album/..", 'd', 'd'},
        {"song/", '-', '-'},
        {"missing", '-', '-'},
        {"..", '-', '-'},
        {"../outside", '-', '-'},
        {"album/../../outside", '-', '-'},
        {"../../../../etc/passwd", '-', '-'},
        // Leading slashes stand for the folder itself, in both ways.
        {"/etc/passwd", '-', '-'},
        {"/", 'd', 'd'},
        {"/song", 'f', 'f'},
        {"//album/track", 'f', 'f'},
        {"///album/", 'd', 'd'},
        {"/../outside", '-', '-'},
        {"song_link", 'l', 'l'},
        {"album_link", 'l', 'l'},
        {"album_link/track", 'f', '-'},
        {"etc_link/passwd", '-', '-'},
        {"etc_link", 'l', 'l'},
        {"up_link/outside", '-', '-'},
        {"up_link/share/song", '-', '-'},
    };
    const bool openat2 = kernel_has_openat2();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(opened_kind(share_.get(), c.path, BeneathMode::no_links), c.without);
        EXPECT_EQ(opened_kind(share_.get(), c.path, BeneathMode::best),
                  openat2 ? c.with_openat2 : c.without);
    }
}

}  // namespace

// The kernel refuses a ".." beneath the folder with EAGAIN whenever a rename
// happened anywhere during the lookup; a caller whose other threads (or any
// other process) rename files must still get its path.
TEST_F(BeneathTest, RenamesElsewhereDoNotFailAPathThatClimbsBack) {
    tr_test::write_file("/tmp/renamed", "r");
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        for (bool there = true; !stop.load(); there = !there)
            (void)rename(there ? "/tmp/renamed" : "/tmp/renamed2",
                         there ? "/tmp/renamed2" : "/tmp/renamed");
    });
    int missed = 0;
    const int rounds = tr_test::scaled(3000);
    for (int i = 0; i < rounds; ++i)
        if (opened_kind(share_.get(), "album/../song", BeneathMode::best) != 'f') ++missed;
    stop = true;
    renamer.join();
    EXPECT_EQ(missed, 0) << "of " << rounds;
}
