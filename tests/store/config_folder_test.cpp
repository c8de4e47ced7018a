// SPDX-License-Identifier: MIT
// Finding the first disk, keeping the folder path, creating the folder and
// counting task files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::exists;
using tr_test::make_disk;
using tr_test::mkdir_p;
using tr_test::write_file;

// Exercises the lookup that picks a data disk by letter and the calls that create, fill, count and
// load the folder found there. They share one global buffer, sched_task_cfg_dir: while it is
// empty, a call needing the folder searches the disks and fills it, and from then on the stored
// path is used without a new search. Each case therefore depends on what the buffer holds when its
// first store call runs.
class ConfigFolder : public tr_test::SandboxTest {};

mode_t mode_of(const std::string &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The folder path that the first call needing it resolves.
std::string resolved_folder() {
    // Called for its side effect of filling sched_task_cfg_dir. The count is ignored because the
    // path resolves even while the folder itself does not exist.
    get_xml_file_cnt();
    return sched_task_cfg_dir;
}

TEST_F(ConfigFolder, LowestExistingLetterWins) {
    // Disks are made in the order written, so "zma" creates z first and still expects a: the
    // letter decides, not the order of creation.
    const struct {
        const char *disks;
        const char *folder;
    } cases[] = {
        {"c", "/mnt/HD_c4/" TASKROVER_CONFIG_SUBFOLDER},
        {"cb", "/mnt/HD_b4/" TASKROVER_CONFIG_SUBFOLDER},
        {"zma", "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER},
        {"z", "/mnt/HD_z4/" TASKROVER_CONFIG_SUBFOLDER},
    };
    for (const auto &c : cases) {
        // Without the reset the path from the previous row would stay, and "cb" would still report
        // HD_c4.
        tr_test::reset_state();
        // Bare mount points: an empty folder counts as a disk.
        for (const char *d = c.disks; *d; ++d) make_disk(*d, false);
        EXPECT_EQ(resolved_folder(), c.folder) << c.disks;
    }
}

TEST_F(ConfigFolder, DiskRootCandidates) {
    make_disk('c', false);
    mkdir_p("/tmp/disks/HD_b7");
    // The letter a comes before b, so the search has to pass over this file and go on to HD_b7.
    write_file("/tmp/disks/HD_a7", "a plain file is no disk");
    const struct {
        const char *root;
        int number;
        int result;
        const char *buf;
    } cases[] = {
        {"/mnt", 4, 0, "/mnt/HD_c4/"}, {"/mnt/", 4, 0, "/mnt/HD_c4/"},
        {"/mnt", 5, -1, ""},           {"/tmp/disks", 7, 0, "/tmp/disks/HD_b7/"},
        {"/nowhere/", 4, -1, ""},
    };
    for (const auto &c : cases) {
        char buf[64];
        // The filler shows that a failed search itself stores an empty string rather than leaving
        // the buffer untouched.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(get_first_hdd_root(buf, sizeof buf, c.root, c.number), c.result) << c.root;
        EXPECT_STREQ(buf, c.buf) << c.root;
    }
}

// Cut to 11 bytes, the path would read "/mnt/HD_a4", which does exist, so testing a truncated
// candidate would report a false match.
TEST_F(ConfigFolder, ACandidateThatDoesNotFitIsNotTested) {
    make_disk('a', false);
    char buf[11];  // "/mnt/HD_a4/" needs 12 bytes with its NUL
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(get_first_hdd_root(buf, sizeof buf, "/mnt/", 4), -1);
    EXPECT_STREQ(buf, "");
    char exact[12];
    EXPECT_EQ(get_first_hdd_root(exact, sizeof exact, "/mnt/", 4), 0);
    EXPECT_STREQ(exact, "/mnt/HD_a4/");
}

TEST_F(ConfigFolder, PlainFileIsNoDiskRoot) {
    write_file("/mnt/HD_a4", "");
    make_disk('b', false);
    EXPECT_EQ(resolved_folder(), "/mnt/HD_b4/" TASKROVER_CONFIG_SUBFOLDER);
}

TEST_F(ConfigFolder, WithoutDiskEverythingFailsUntilOneAppears) {
    EXPECT_EQ(sched_create_config_folder(), -1);
    EXPECT_EQ(get_xml_file_cnt(), -1);
    EXPECT_EQ(sched_xml_create_task_cfg(tr_test::sample_task(1)), -1);
    // A failed search leaves the path empty, which is why the disk added below is found without a
    // reset.
    EXPECT_STREQ(sched_task_cfg_dir, "");
    EXPECT_TRUE(tr_test::list_dir("/mnt").empty());

    make_disk('d');
    EXPECT_EQ(get_xml_file_cnt(), 0);
    EXPECT_STREQ(sched_task_cfg_dir, "/mnt/HD_d4/" TASKROVER_CONFIG_SUBFOLDER);
}

TEST_F(ConfigFolder, ResolutionStaysForTheLifeOfTheProcess) {
    make_disk('b');
    ASSERT_EQ(sched_create_config_folder(), 0);
    tr_test::clear_tree("/mnt");
    // A lower letter than the resolved b: a repeated search would now switch to HD_a4.
    make_disk('a');
    EXPECT_EQ(resolved_folder(), "/mnt/HD_b4/" TASKROVER_CONFIG_SUBFOLDER);
    EXPECT_EQ(sched_create_config_folder(), -1);  // the disk is gone
    EXPECT_FALSE(exists("/mnt/HD_a4/.systemfile/schedcfgs"));
}

TEST_F(ConfigFolder, CallerSetFolderIsUsedUnchanged) {
    make_disk('a');
    // A path set before the first store call takes the place of the disk search, although disk a
    // is present.
    std::strcpy(sched_task_cfg_dir, "/tmp/own/");
    mkdir_p("/tmp/own");
    ASSERT_EQ(sched_xml_create_task_cfg(tr_test::sample_task(7)), 0);
    EXPECT_STREQ(sched_task_cfg_dir, "/tmp/own/");
    EXPECT_TRUE(exists("/tmp/own/00000000000000000007.xml"));
    EXPECT_EQ(get_xml_file_cnt(), 1);
    EXPECT_FALSE(exists("/mnt/HD_a4/.systemfile/schedcfgs"));
}

// A folder path that fills the buffer to its last byte, with no NUL after
// it, is read within the buffer by every part of the store.
TEST_F(ConfigFolder, FolderFillingTheWholeBufferIsUsed) {
    // "/tmp/" and the closing slash take 6 bytes, so the d's fill exactly the rest of the buffer.
    const std::string folder = "/tmp/" + std::string(sizeof sched_task_cfg_dir - 6, 'd') + "/";
    ASSERT_EQ(folder.size(), sizeof sched_task_cfg_dir);
    mkdir_p(folder);
    // Copied by length, since strcpy would write its NUL one byte past the buffer.
    std::memcpy(sched_task_cfg_dir, folder.data(), folder.size());
    ASSERT_EQ(sched_xml_create_task_cfg(tr_test::sample_task(7)), 0);
    EXPECT_EQ(tr_test::list_dir(folder), std::vector<std::string>{"00000000000000000007.xml"});
    EXPECT_EQ(get_xml_file_cnt(), 1);
    sched_task_cfg *list = sched_load_task_list("alice", 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->addat, 7u);
    EXPECT_EQ(list->next, nullptr);
    sched_free_task_list(list);
    EXPECT_EQ(sched_load_task("alice", "00000000000000000007.xml").addat, 7u);
}

TEST_F(ConfigFolder, CreatesOneLevelForTheOwnerOnly) {
    make_disk('a');
    // Under this mask a plain mkdir with 0700 would give 0500, so the mode must not depend on the
    // umask.
    mode_t old_mask = umask(0077 | 0200);  // would take the owner's write right
    EXPECT_EQ(sched_create_config_folder(), 0);
    umask(old_mask);
    EXPECT_EQ(mode_of("/mnt/HD_a4/.systemfile/schedcfgs"), 0700u);
}

TEST_F(ConfigFolder, ExistingFolderIsLeftAsItIs) {
    make_disk('a');
    // 0755 differs from the 0700 of a newly created folder, so a changed mode would show.
    mkdir_p("/mnt/HD_a4/.systemfile/schedcfgs", 0755);
    write_file("/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "1.xml", "x");
    EXPECT_EQ(sched_create_config_folder(), 0);
    EXPECT_EQ(mode_of("/mnt/HD_a4/.systemfile/schedcfgs"), 0755u);
    EXPECT_TRUE(exists("/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER "1.xml"));
}

TEST_F(ConfigFolder, DiskWithoutSystemFolderIsNotSetUp) {
    make_disk('a', false);
    EXPECT_EQ(sched_create_config_folder(), -1);
    EXPECT_FALSE(exists("/mnt/HD_a4/.systemfile"));
    EXPECT_EQ(get_xml_file_cnt(), 0);  // the disk exists, the folder does not
}

TEST_F(ConfigFolder, PlainFileInTheFoldersPlaceIsNoFolder) {
    make_disk('a');
    write_file("/mnt/HD_a4/.systemfile/schedcfgs", "");
    EXPECT_EQ(sched_create_config_folder(), -1);
}

TEST_F(ConfigFolder, CountsEveryEntryNamingXml) {
    std::string dir = tr_test::make_store();
    EXPECT_EQ(get_xml_file_cnt(), 0);
    for (const char *name : {"a.xml", "a.xml.bak", ".hidden.xml", "readme.txt", "xml", "b.XML"})
        write_file(dir + name, "");
    mkdir_p(dir + "old.xml");
    mkdir_p(dir + "sub");
    // The four are a.xml, a.xml.bak, .hidden.xml and the directory old.xml: ".xml" may stand
    // anywhere in the name, its case matters, and the entry's type does not.
    EXPECT_EQ(get_xml_file_cnt(), 4);
}

}  // namespace
