// SPDX-License-Identifier: MIT
// The clean-up of temporary files where no store lock rules the folder (the
// scratch folder): only files no writer holds locked are removed, and
// nothing that is not a plain temporary file is touched.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/atomic_file.h"

namespace {

using tr_test::list_dir;

class AtomicFileCleanup : public tr_test::SandboxTest {};

TEST_F(AtomicFileCleanup, RemovesOnlyWhatNoWriterHolds) {
    const std::string folder = TASKROVER_SCRATCH_FOLDER;
    tr_test::mkdir_p(folder);
    tr_test::write_file(folder + "/.taskrover-tmp-stale1", "left by a kill", 0600);
    tr_test::write_file(folder + "/.taskrover-tmp-busy01", "being written", 0600);
    tr_test::write_file(folder + "/sched_result_x", "a result", 0600);
    tr_test::write_file("/tmp/target", "not in the folder", 0600);
    ASSERT_EQ(symlink("/tmp/target", (folder + "/.taskrover-tmp-link01").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "/.taskrover-tmp-fifo01").c_str(), 0600), 0);
    int busy = open((folder + "/.taskrover-tmp-busy01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    taskrover::AtomicWriteOptions options;
    ASSERT_TRUE(taskrover::write_file_atomically(folder + "/sched_result_x", "new", options));
    close(busy);

    EXPECT_EQ(list_dir(folder),
              (std::vector<std::string>{".taskrover-tmp-busy01", ".taskrover-tmp-fifo01",
                                        ".taskrover-tmp-link01", "sched_result_x"}));
    EXPECT_EQ(tr_test::read_file(folder + "/sched_result_x"), "new");
    EXPECT_EQ(tr_test::read_file("/tmp/target"), "not in the folder");

    // Once its writer is gone, the busy one is stale too.
    taskrover::remove_stale_temporaries(folder);
    EXPECT_FALSE(tr_test::exists(folder + "/.taskrover-tmp-busy01"));
}

// A new file is made unnamed and linked: it has its mode, and a write over
// an existing file (a named temporary renamed over it) as well.
TEST_F(AtomicFileCleanup, NewAndReplacedFilesKeepTheirGuarantees) {
    const std::string path = "/tmp/file";
    taskrover::AtomicWriteOptions options;
    options.mode = 0640;
    ASSERT_TRUE(taskrover::write_file_atomically(path, "first", options));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_TRUE(taskrover::write_file_atomically(path, "second", options));
    EXPECT_EQ(tr_test::read_file(path), "second");
    EXPECT_EQ(list_dir("/tmp"), std::vector<std::string>{"file"});
}

}  // namespace
