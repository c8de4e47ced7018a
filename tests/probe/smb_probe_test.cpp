// SPDX-License-Identifier: MIT
// test_smb_conn against shares served by the CIFS stand-in: real files seen
// through a real read-only bind mount, and the exact mount and unmount calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cifs_stand_in.h"
#include "fixtures.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using cifs_stand_in::Call;
using cifs_stand_in::mount_call;
using cifs_stand_in::umount2_call;
using tr_test::exists;

// Parent folder of the mount points that test_smb_conn makes. Some tests look through it for
// leftovers, one changes its owner and mode, and one replaces it with a link, so each test gets it
// from SetUp and must not count on what another did to it.
const char *const kScratch = TASKROVER_SCRATCH_FOLDER;

// Sparse, so it costs no room: larger than any 32-bit file offset.
const long long kLargeSize = 5LL << 30;
// Sets the length of a new file without writing data, so its 5368709120 bytes exist only as a
// size. The old name is unlinked first, so a leftover file or link is not opened in its place.
// O_LARGEFILE and ftruncate64 keep the length 64 bits wide where off_t is 32. Returns 0, or -1
// when the file can't be opened or extended.
int make_sparse(const char *path, long long size) {
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_LARGEFILE | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int rc = ftruncate64(fd, size);
    close(fd);
    return rc;
}

// The test's private folder, and the folder beneath it that the share is
// mounted on.
std::string mount_point(const std::string &id) { return TASKROVER_MOUNT_POINT_PREFIX + id; }
std::string share_folder(const std::string &id) { return mount_point(id) + "/share"; }
// Forced, lazy, and never through a link.
const int kUnmountFlags = MNT_FORCE | MNT_DETACH | UMOUNT_NOFOLLOW;

// Gives every test the same two shares: a private one that needs bob's password, whose comma has
// to be escaped in the mount options, and a guest one with an empty password. The files, links and
// sizes made here are what the case tables refer to, so a change to one of them changes expected
// verdicts too.
class SmbTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        cifs_stand_in::reset();
        tr_test::mkdir_p(kScratch);
        // //10.0.0.5/music for bob, password "se,cret"
        tr_test::mkdir_p("/mnt/music/album");
        // 5000 bytes is the size that later tests look for as proof that the verdict came from
        // this file through the mount.
        tr_test::write_file("/mnt/music/song.mp3", std::string(5000, 'm'));
        tr_test::write_file("/mnt/music/empty.txt", "");
        ASSERT_EQ(make_sparse("/mnt/music/movie.mkv", kLargeSize), 0);
        tr_test::write_file("/mnt/music/album/track1.mp3", "t1");
        // Both links stay inside the share and lead to things that exist, yet the verdict table
        // expects -1 for each: a target that is itself a link is refused whatever it leads to.
        symlink("song.mp3", "/mnt/music/latest");
        symlink("album", "/mnt/music/latest_album");
        cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");
        // //10.0.0.5/public for guests
        tr_test::mkdir_p("/mnt/public");
        tr_test::write_file("/mnt/public/readme.txt", "read me");
        cifs_stand_in::add_share("//10.0.0.5/public", "/mnt/public", "guest", "");
    }

    // The sandbox's own clean-up may not remove a file this large on a
    // 32-bit build.
    void TearDown() override { unlink("/mnt/music/movie.mkv"); }

    // Nothing of a test may outlive it: no mount point, no mount.
    void expect_nothing_left() {
        // rfind with position 0 can match at the start of the name and nowhere else, so this is a
        // prefix test: 0 means that the entry is a mount point left behind. Other entries in the
        // scratch folder are let pass.
        for (const std::string &name : tr_test::list_dir(kScratch))
            EXPECT_NE(name.rfind("sched_test_mp", 0), 0u) << "left behind: " << name;
        EXPECT_EQ(cifs_stand_in::mounts_under(kScratch), std::vector<std::string>{});
    }
};

// One call of test_smb_conn and the verdict it must give. A dl_type of 0 asks for a file and 1 for
// a folder; the table's other value, 2, is refused. The size is the file's length when a file is
// found, and -1 for a folder or a failure, so an empty file (0, 0) stays distinct from a missing
// one (-1, -1).
struct VerdictCase {
    const char *what;
    const char *path;
    int dl_type;
    const char *user;
    const char *password;
    int result;
    long long size;
};

// Covers kind mismatches, links, slashes and credentials. The password is to be passed as the user
// typed it: "se,cret" works, while "se,,cret" is a different password and fails. With an empty or
// null user the test goes in as guest and the given password has no effect, so "ignored,x" still
// succeeds; a null password fails even then.
TEST_F(SmbTest, VerdictsThroughAMountedShare) {
    const VerdictCase cases[] = {
        {"file with its size", "//10.0.0.5/music/song.mp3", 0, "bob", "se,cret", 0, 5000},
        {"empty file", "//10.0.0.5/music/empty.txt", 0, "bob", "se,cret", 0, 0},
        {"file over 4 GiB", "//10.0.0.5/music/movie.mkv", 0, "bob", "se,cret", 0, kLargeSize},
        {"folder", "//10.0.0.5/music/album", 1, "bob", "se,cret", 0, -1},
        {"folder with a slash", "//10.0.0.5/music/album/", 1, "bob", "se,cret", 0, -1},
        {"file in a folder", "//10.0.0.5/music/album/track1.mp3", 0, "bob", "se,cret", 0, 2},
        {"slashes doubled after the share", "//10.0.0.5/music//album/track1.mp3", 0, "bob",
         "se,cret", 0, 2},
        {"top folder with slashes", "//10.0.0.5/music///", 1, "bob", "se,cret", 0, -1},
        {"top folder", "//10.0.0.5/music", 1, "bob", "se,cret", 0, -1},
        {"top folder as a file", "//10.0.0.5/music", 0, "bob", "se,cret", -1, -1},
        {"folder as a file", "//10.0.0.5/music/album", 0, "bob", "se,cret", -1, -1},
        {"file as a folder", "//10.0.0.5/music/song.mp3", 1, "bob", "se,cret", -1, -1},
        {"link to a file", "//10.0.0.5/music/latest", 0, "bob", "se,cret", -1, -1},
        {"link to a folder", "//10.0.0.5/music/latest_album", 1, "bob", "se,cret", -1, -1},
        {"other dl_type", "//10.0.0.5/music/album", 2, "bob", "se,cret", -1, -1},
        {"missing target", "//10.0.0.5/music/nothing", 0, "bob", "se,cret", -1, -1},
        {"wrong password", "//10.0.0.5/music/song.mp3", 0, "bob", "secret", -1, -1},
        {"password comma doubled by the caller", "//10.0.0.5/music/song.mp3", 0, "bob", "se,,cret",
         -1, -1},
        {"null password", "//10.0.0.5/music/song.mp3", 0, "bob", nullptr, -1, -1},
        {"missing share", "//10.0.0.5/video/song.mp3", 0, "bob", "se,cret", -1, -1},
        {"guest, empty user", "//10.0.0.5/public/readme.txt", 0, "", "ignored,x", 0, 7},
        {"guest, null user", "//10.0.0.5/public/readme.txt", 0, nullptr, "", 0, 7},
        {"guest, null password", "//10.0.0.5/public/readme.txt", 0, "", nullptr, -1, -1},
        {"guest on a private share", "//10.0.0.5/music/song.mp3", 0, "", "", -1, -1},
        {"user name with a comma", "//10.0.0.5/public/readme.txt", 0, "guest,pass=", "", -1, -1},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share the id "t1" and so the same mount point. That works because each call
        // has to clear up after itself, which is checked before the next case runs.
        test_result verdict = test_smb_conn("t1", c.path, c.dl_type, c.user, c.password);
        EXPECT_EQ(verdict.result, c.result);
        EXPECT_EQ(verdict.size, c.size);
        expect_nothing_left();
    }
}

// What lies outside the share stays out of the verdict, whatever the path
// or a link on the share says: the test fails as for a missing target.
TEST_F(SmbTest, NothingOutsideTheShareIsLookedAt) {
    // The file outside holds 6 bytes, so a path or link that reached it would show up as result 0
    // and size 6 in place of -1 and -1. The last two cases guard the other side: dot segments are
    // resolved, not refused outright, so album/../song.mp3 still gives 5000.
    tr_test::mkdir_p("/mnt/outside");
    tr_test::write_file("/mnt/outside/secret", "secret");
    symlink("/etc", "/mnt/music/etc_link");
    symlink("../outside", "/mnt/music/up_link");
    symlink("/mnt/outside/secret", "/mnt/music/secret_link");
    const VerdictCase cases[] = {
        {"climbing above the share", "//10.0.0.5/music/../../../../etc/shadow", 0, "bob", "se,cret",
         -1, -1},
        {"climbing to a folder outside", "//10.0.0.5/music/../outside", 1, "bob", "se,cret", -1,
         -1},
        {"climbing out from a folder", "//10.0.0.5/music/album/../../outside/secret", 0, "bob",
         "se,cret", -1, -1},
        {"absolute link out", "//10.0.0.5/music/etc_link/passwd", 0, "bob", "se,cret", -1, -1},
        {"relative link out", "//10.0.0.5/music/up_link/secret", 0, "bob", "se,cret", -1, -1},
        {"final link out", "//10.0.0.5/music/secret_link", 0, "bob", "se,cret", -1, -1},
        {"a '..' that stays inside", "//10.0.0.5/music/album/../song.mp3", 0, "bob", "se,cret", 0,
         5000},
        {"'.' segments", "//10.0.0.5/music/./album/./track1.mp3", 0, "bob", "se,cret", 0, 2},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.what);
        test_result verdict = test_smb_conn("t1", c.path, c.dl_type, c.user, c.password);
        EXPECT_EQ(verdict.result, c.result);
        EXPECT_EQ(verdict.size, c.size);
        expect_nothing_left();
    }
}

// Compares the whole list of calls, so an extra, missing or reordered one fails. The first unmount
// clears whatever lies on the share's folder, the mount follows, and the last unmount comes only
// after a mount that succeeded. A comma in the password is doubled, so "se,cret" travels as
// "se,,cret"; a comma in the user name, as in "bob,uid=0", stops the test before any mount.
TEST_F(SmbTest, MountsReadOnlyWithTheOptionsAndUnmountsForcedLazyAndNeverThroughALink) {
    const std::string mp = share_folder("42");
    // With "bob" this gives 26 + 3 + 230 = 259 characters of options, over the limit of 255, so no
    // mount call is expected.
    const std::string long_password(230, 'p');
    struct CallCase {
        const char *what;
        const char *path;
        const char *user;
        const char *password;
        std::vector<Call> calls;
    };
    const CallCase cases[] = {
        {"user and password",
         "//10.0.0.5/music/song.mp3",
         "bob",
         "se,cret",
         {umount2_call(mp, kUnmountFlags),
          mount_call("//10.0.0.5/music", mp, "cifs", 65, "iocharset=utf8,user=bob,pass=se,,cret"),
          umount2_call(mp, kUnmountFlags)}},
        {"guest",
         "//10.0.0.5/public/",
         "",
         "x,y",
         {umount2_call(mp, kUnmountFlags),
          mount_call("//10.0.0.5/public", mp, "cifs", 65, "iocharset=utf8,user=guest,pass="),
          umount2_call(mp, kUnmountFlags)}},
        {"refused mount is not unmounted",
         "//10.0.0.5/music",
         "bob",
         "wrong",
         {umount2_call(mp, kUnmountFlags),
          mount_call("//10.0.0.5/music", mp, "cifs", 65, "iocharset=utf8,user=bob,pass=wrong")}},
        {"null password", "//10.0.0.5/music", "bob", nullptr, {}},
        {"user name with a comma",
         "//10.0.0.5/music",
         "bob,uid=0",
         "se,cret",
         {umount2_call(mp, kUnmountFlags)}},
        {"options over 255 characters",
         "//10.0.0.5/music",
         "bob",
         long_password.c_str(),
         {umount2_call(mp, kUnmountFlags)}},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list of calls, without which the exact comparison below would include those
        // of the case before. The shares are then registered again.
        cifs_stand_in::reset();
        cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");
        cifs_stand_in::add_share("//10.0.0.5/public", "/mnt/public", "guest", "");
        // The type is 1 in every case, even for song.mp3, and the verdict is ignored: the file is
        // mounted and unmounted the same way when its kind turns out wrong.
        test_smb_conn("42", c.path, 1, c.user, c.password);
        EXPECT_EQ(cifs_stand_in::calls(), c.calls);
        expect_nothing_left();
    }
}

TEST_F(SmbTest, OptionsUpTo255CharactersAreMounted) {
    // "iocharset=utf8,user=" + user + ",pass=" + password: 26 characters
    // besides the two values.
    const std::string fits(228, 'u'), too_long(229, 'u');
    // Both sides of the limit: 228 + 1 + 26 is 255 characters and is mounted, 229 + 1 + 26 is 256
    // and is not. Both shares exist with matching credentials, so the length is what separates the
    // two results.
    cifs_stand_in::add_share("//10.0.0.5/fits", "/mnt/public", fits, "p");
    cifs_stand_in::add_share("//10.0.0.5/too_long", "/mnt/public", too_long, "p");
    EXPECT_EQ(test_smb_conn("t", "//10.0.0.5/fits", 1, fits.c_str(), "p").result, 0);
    // Fatal on purpose, since the next line reads entry 1, the mount between the two unmounts.
    ASSERT_EQ(cifs_stand_in::calls().size(), 3u);
    EXPECT_EQ(cifs_stand_in::calls()[1].options.size(), 255u);
    cifs_stand_in::reset();
    EXPECT_EQ(test_smb_conn("t", "//10.0.0.5/too_long", 1, too_long.c_str(), "p").result, -1);
    EXPECT_EQ(cifs_stand_in::calls(),
              std::vector<Call>{umount2_call(share_folder("t"), kUnmountFlags)});
    expect_nothing_left();
}

TEST_F(SmbTest, MountPointLeftBehindIsDetachedAndReused) {
    const std::string mp = mount_point("7");
    tr_test::mkdir_p(mp);
    ASSERT_EQ(syscall(SYS_mount, "/mnt/public", mp.c_str(), "", MS_BIND, nullptr), 0);

    test_result verdict = test_smb_conn("7", "//10.0.0.5/music/song.mp3", 0, "bob", "se,cret");
    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.size, 5000);
    // The old mount on the folder itself is detached, then whatever is on
    // the share's folder, before the mount.
    const std::string share = share_folder("7");
    EXPECT_EQ(cifs_stand_in::calls(),
              (std::vector<Call>{umount2_call(mp, kUnmountFlags),
                                 umount2_call(share, kUnmountFlags),
                                 mount_call("//10.0.0.5/music", share, "cifs", 65,
                                            "iocharset=utf8,user=bob,pass=se,,cret"),
                                 umount2_call(share, kUnmountFlags)}));
    expect_nothing_left();

    // With a null password the old mount is still detached and the folder goes.
    tr_test::mkdir_p(mp);
    // The folder has been made again but nothing is mounted on it this time, and the unmount is
    // expected all the same: it is tried on a mount point that already exists. For a fresh id, as
    // in the null password case of the call table, no call is made at all.
    cifs_stand_in::reset();
    EXPECT_EQ(test_smb_conn("7", "//10.0.0.5/music", 1, "bob", nullptr).result, -1);
    EXPECT_EQ(cifs_stand_in::calls(), std::vector<Call>{umount2_call(mp, kUnmountFlags)});
    expect_nothing_left();
}

// A folder that was there before and holds a file can still be used, because the share goes on the
// folder beneath it. Afterwards the file and its folder must remain, so this test checks for
// leftover mounts alone and not with expect_nothing_left, which would object to the folder.
TEST_F(SmbTest, MountPointWithFilesOfItsOwnStays) {
    const std::string mp = mount_point("busy");
    tr_test::mkdir_p(mp);
    tr_test::write_file(mp + "/keep", "mine");
    EXPECT_EQ(test_smb_conn("busy", "//10.0.0.5/music/album", 1, "bob", "se,cret").result, 0);
    EXPECT_EQ(tr_test::read_file(mp + "/keep"), "mine");
    EXPECT_EQ(cifs_stand_in::mounts_under(kScratch), std::vector<std::string>{});
}

// If the mount point's name is taken by something other than a folder, the test must give up
// before any mount or unmount. The disk behind the first link has known contents, so a removal or
// a mount that went through the link would be seen.
TEST_F(SmbTest, PlantedMountPointIsLeftUntouched) {
    tr_test::make_disk('a');
    tr_test::write_file("/mnt/HD_a4/data", "precious");
    struct Planted {
        const char *what;
        std::function<void(const std::string &)> plant;
    };
    const Planted cases[] = {
        {"link to a disk", [](const std::string &p) { symlink("/mnt/HD_a4", p.c_str()); }},
        {"dangling link", [](const std::string &p) { symlink("/mnt/none", p.c_str()); }},
        {"regular file", [](const std::string &p) { tr_test::write_file(p, "x"); }},
    };
    for (const Planted &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            const std::string mp = mount_point("evil");
            c.plant(mp);
            // lstat looks at the planted entry itself, not at what it links to, so it works for
            // the dangling link as well. The same inode and mode afterwards show that the entry
            // was neither replaced nor changed.
            struct stat before;
            ASSERT_EQ(lstat(mp.c_str(), &before), 0);
            cifs_stand_in::reset();
            cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");

            test_result verdict = test_smb_conn("evil", "//10.0.0.5/music", 1, "bob", "se,cret");
            EXPECT_EQ(verdict.result, -1);
            EXPECT_EQ(cifs_stand_in::calls(), std::vector<Call>{});
            struct stat after;
            ASSERT_EQ(lstat(mp.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(tr_test::list_dir("/mnt/HD_a4"),
                      (std::vector<std::string>{".systemfile", "data"}));
            EXPECT_EQ(cifs_stand_in::mounts_under("/mnt/HD_a4"), std::vector<std::string>{});
            EXPECT_EQ(cifs_stand_in::mounts_under(kScratch), std::vector<std::string>{});
            unlink(mp.c_str());
        }();
}

// A scratch folder that another user made, or that others may write without
// the sticky bit, would let them swap the mount point for a link before the
// mount: nothing is mounted there.
TEST_F(SmbTest, ScratchFolderOthersControlIsNotMountedIn) {
    TR_NEEDS_OTHER_USERS();
    struct FolderCase {
        const char *what;
        uid_t owner;
        mode_t mode;
        int result;
    };
    // What counts is who can rename entries in the folder. Group or world write access is enough
    // to refuse it, as with 0775 and 0777, but 01777 passes: the sticky bit keeps ordinary users
    // from renaming or removing entries that others own. A foreign owner is refused even with
    // 0755, since the owner of a folder controls its entries.
    const FolderCase cases[] = {
        {"another user's folder", 1234, 0755, -1}, {"writable by everyone", 0, 0777, -1},
        {"writable by its group", 0, 0775, -1},    {"writable by everyone but sticky", 0, 01777, 0},
        {"the caller's own", 0, 0755, 0},
    };
    for (const FolderCase &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(chown(kScratch, c.owner, 0), 0);
            ASSERT_EQ(chmod(kScratch, c.mode), 0);
            cifs_stand_in::reset();
            cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");
            test_result verdict = test_smb_conn("t", "//10.0.0.5/music", 1, "bob", "se,cret");
            EXPECT_EQ(verdict.result, c.result);
            if (c.result != 0) {
                EXPECT_EQ(cifs_stand_in::calls(), std::vector<Call>{});
            }
            expect_nothing_left();
        }();
    // rmdir needs an empty folder, which the cases above have to leave. The scratch path then
    // becomes a link, and this too must be refused before any mount or unmount call.
    ASSERT_EQ(rmdir(kScratch), 0);
    ASSERT_EQ(symlink("/mnt/HD_none", kScratch), 0);
    cifs_stand_in::reset();
    EXPECT_EQ(test_smb_conn("t", "//10.0.0.5/music", 1, "bob", "se,cret").result, -1);
    EXPECT_EQ(cifs_stand_in::calls(), std::vector<Call>{});
}

// In a sticky scratch folder another user may make any free name first and
// rename her own entries at any moment. Racing the tests, she swaps in a link
// to a mounted disk (root's unmount would follow it) or a folder of her own
// (the share would be mounted on it, for her to read): the test mounts only
// on a folder of its own, which she can neither replace nor look into.
TEST_F(SmbTest, MountPointSwappedInByAnotherUserIsNeverUsed) {
    // The other user runs in a child process that repeats one kind of swap without end, while this
    // process runs the real test again and again. Which of them gets the name first in a round is
    // left to chance, so the checks are on what must hold in either case.
    TR_NEEDS_OTHER_USERS();
    ASSERT_EQ(chmod(kScratch, 01777), 0);
    const std::string mp = mount_point("race");
    const std::string victim = "/mnt/victim";
    const char *const seen = "/tmp/she-read-the-share";
    struct Swap {
        const char *what;
        std::function<void()> once;  // one swap, as the other user
    };
    const Swap swaps[] = {
        {"a link to a mounted disk",
         [&] {
             // symlink fails when the name is taken, for instance by the test's own folder, and
             // the attempt is then over. When it succeeds, the yield gives the tested code a
             // chance to run while the link is in place.
             if (symlink(victim.c_str(), mp.c_str()) == 0) {
                 sched_yield();
                 unlink(mp.c_str());
             }
         }},
        {"a folder of her own",
         [&] {
             // EEXIST is accepted so that she also tries to look into a folder the test made. She
             // looks for the song both directly in the folder and in its share folder, which
             // covers a mount on either, and does so 20 times to widen the window.
             if (mkdir(mp.c_str(), 0777) != 0 && errno != EEXIST) return;
             for (int i = 0; i < 20; ++i)
                 for (const char *inside : {"/song.mp3", "/share/song.mp3"}) {
                     int fd = open((mp + inside).c_str(), O_RDONLY | O_CLOEXEC);
                     if (fd < 0) continue;
                     close(fd);
                     // She is in another process, where a test failure would not reach this one,
                     // so a file serves as the signal. It is checked once she has stopped.
                     close(open(seen, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                 }
             rmdir(mp.c_str());
         }},
    };
    const int rounds = tr_test::scaled(400, 40);
    for (const Swap &swap : swaps)
        [&] {
            SCOPED_TRACE(swap.what);
            tr_test::mkdir_p(victim);
            ASSERT_EQ(syscall(SYS_mount, "victim", victim.c_str(), "tmpfs", 0, "mode=0755"), 0);
            tr_test::write_file(victim + "/marker", "still mounted");
            {
                tr_test::Children she;
                ASSERT_TRUE(she.start([&] {
                    if (!tr_test::become_other_user()) return 1;
                    for (;;) swap.once();
                }));
                for (int i = 0; i < rounds; ++i) {
                    test_result verdict =
                        test_smb_conn("race", "//10.0.0.5/music/song.mp3", 0, "bob", "se,cret");
                    // Either the test got its own folder and saw the 5000 bytes, or she was in the
                    // way and it failed whole. A mix, such as result 0 with another size, would
                    // mean that it looked at something of hers.
                    EXPECT_TRUE((verdict.result == 0 && verdict.size == 5000) ||
                                (verdict.result == -1 && verdict.size == -1))
                        << int(verdict.result) << " " << verdict.size;
                }
            }  // she is stopped here
            EXPECT_FALSE(exists(seen)) << "she read a file of the share";
            EXPECT_TRUE(exists(victim + "/marker")) << "root's unmount followed her link";
            // Exactly one entry is expected: none would mean that the disk was unmounted, a
            // further one that something was mounted on or below it.
            EXPECT_EQ(cifs_stand_in::mounts_under(victim), std::vector<std::string>{victim})
                << "the share was mounted where her link led";
            EXPECT_EQ(cifs_stand_in::mounts_under(kScratch), std::vector<std::string>{});
            // Each call takes off one mount, so this repeats until umount2 fails because none is
            // left. The next swap then starts from a bare folder.
            while (syscall(SYS_umount2, victim.c_str(), MNT_DETACH) == 0) {
            }
            // She may have been stopped in the middle of a swap, leaving either a link or a
            // folder. unlink removes the one and rmdir the other; the call that doesn't fit fails
            // without harm.
            unlink(mp.c_str());
            rmdir(mp.c_str());
            unlink(seen);
        }();
}

// The inputs are an id with a slash, which would name a path inside another folder, a source
// without a share, one without its leading slashes, and a null for either argument. The scratch
// folder must be wholly empty afterwards, a stricter check than looking for names with the mount
// point prefix.
TEST_F(SmbTest, RefusedInputCreatesNothing) {
    const std::pair<const char *, const char *> cases[] = {
        {"a/b", "//10.0.0.5/music"},   {"t", "//10.0.0.5"}, {"t", "10.0.0.5/music"},
        {nullptr, "//10.0.0.5/music"}, {"t", nullptr},
    };
    for (const auto &c : cases) {
        test_result verdict = test_smb_conn(c.first, c.second, 1, "bob", "se,cret");
        EXPECT_EQ(verdict.result, -1);
        EXPECT_EQ(verdict.size, -1);
        EXPECT_EQ(cifs_stand_in::calls(), std::vector<Call>{});
        EXPECT_EQ(tr_test::list_dir(kScratch), std::vector<std::string>{});
    }
}

TEST_F(SmbTest, HostNameIsReplacedByTheAddressFound) {
    tr_test::ScriptedTools tools;
    tools.add_recording("nmblookup", "querying srv on 127.255.255.255\n10.0.0.5 SRV<00>\n");
    test_result verdict = test_smb_conn("n", "//srv/music/song.mp3", 0, "bob", "se,cret");
    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.size, 5000);
    // Entry 0 is the unmount that comes before the mount, so the mount is entry 1. at() throws if
    // the list is shorter.
    EXPECT_EQ(cifs_stand_in::calls().at(1).source, "//10.0.0.5/music");
    // With no child left, waitpid fails with ECHILD. A finished child that had not been waited for
    // would give its process id, a running one 0.
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD) << "nmblookup not reaped";
    expect_nothing_left();
}

TEST_F(SmbTest, RealNameQueryNobodyAnswers) {
    // Only loopback is up in the sandbox, so no one answers the query.
    const char *path = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved_path = path ? path : "";
    setenv("PATH", "/usr/bin:/bin:/usr/sbin:/sbin", 1);
    if (access("/usr/bin/nmblookup", X_OK) != 0) GTEST_SKIP() << "nmblookup is not installed";
    EXPECT_EQ(get_ipstring_by_hostname("taskrover-nobody"), nullptr);
    test_result verdict =
        test_smb_conn("r", "//taskrover-nobody/music/song.mp3", 0, "bob", "se,cret");
    EXPECT_EQ(verdict.result, -1);
    // A name that can't be resolved does not end the test: the mount is still tried with the name
    // as given. It is refused, so the list ends there, without a second unmount.
    ASSERT_EQ(cifs_stand_in::calls().size(), 2u);
    EXPECT_EQ(cifs_stand_in::calls()[1].source, "//taskrover-nobody/music");
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
    setenv("PATH", saved_path.c_str(), 1);
    expect_nothing_left();
}

TEST(CifsStandIn, ReadsOptionsAsTheClientDoes) {
    auto options = cifs_stand_in::parse_options("iocharset=utf8,user=bob,pass=a,,b,,,,c,,");
    ASSERT_TRUE(options);
    EXPECT_EQ((*options)["user"], "bob");
    EXPECT_EQ((*options)["pass"], "a,b,,c,");
    // A single comma starts another option.
    options = cifs_stand_in::parse_options("iocharset=utf8,user=guest,pass=a,b");
    EXPECT_FALSE(options);
}

}  // namespace
