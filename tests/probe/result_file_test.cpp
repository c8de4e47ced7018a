// SPDX-License-Identifier: MIT
// Result files: exact contents, every way of reading them back, refused
// keys, and writes that neither follow links nor show half a verdict.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::exists;
using tr_test::list_dir;
using tr_test::mkdir_p;
using tr_test::read_file;
using tr_test::write_file;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;

std::string result_path(const std::string &key) { return TASKROVER_RESULT_PREFIX + key; }

class ResultFileTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        mkdir_p(kScratch);
    }
};

TEST_F(ResultFileTest, TestVerdictTextsAndTheirReadings) {
    struct Case {
        int8_t result;
        int64_t size;
        const char *text;
        int8_t read_result;
        int64_t read_size;
    };
    const Case cases[] = {
        {0, 4096, "04096", 0, 4096},
        {0, -1, "0-1", 0, -1},
        {0, 0, "00", 0, 0},
        {-1, -1, "-1-1", -1, -1},
        // A negative result stops the reader, whatever size was written.
        {-1, 4096, "-14096", -1, -1},
        {0, INT64_MAX, "09223372036854775807", 0, INT64_MAX},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.text);
            ASSERT_EQ(set_test_result("42", test_result{c.result, c.size}), 0);
            EXPECT_EQ(read_file(result_path("42")), c.text);
            test_result got{5, 5};
            EXPECT_EQ(get_test_result("42", &got), 0);
            EXPECT_EQ(got.result, c.read_result);
            EXPECT_EQ(got.size, c.read_size);
        }();
}

TEST_F(ResultFileTest, ConfigurationVerdictTexts) {
    for (int value : {0, -1, 123, INT32_MIN})
        [&] {
            SCOPED_TRACE(value);
            ASSERT_EQ(set_cfg_result("alice", value), 0);
            EXPECT_EQ(read_file(result_path("alice")), std::to_string(value));
            EXPECT_EQ(get_cfg_result("alice"), value);
        }();
}

// Files as a caller or an older writer may have left them.
TEST_F(ResultFileTest, ReadersOnEveryKindOfContent) {
    struct Case {
        const char *content;
        int8_t result;
        int64_t size;
        int cfg;
    };
    const Case cases[] = {
        {"", -1, -1, -1},
        {"0", 0, -1, 0},  // a configuration verdict read as a test verdict
        {"-1", -1, -1, -1},
        {"abc", -1, -1, -1},
        {"0 77", 0, 77, 0},  // white space before the size is skipped
        {"12", 1, 2, 12},    // the result is one character wide
        {"0x", 0, -1, 0},
        {"-17\n", -1, -1, -17},
        // Numbers too large for their fields are no numbers.
        {"099999999999999999999", 0, -1, -1},
        {"-2147483649", -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("content \"") + c.content + "\"");
        write_file(result_path("k"), c.content);
        test_result got{5, 5};
        EXPECT_EQ(get_test_result("k", &got), 0);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(get_cfg_result("k"), c.cfg);
    }
}

TEST_F(ResultFileTest, MissingFile) {
    test_result got{0, 4096};
    EXPECT_EQ(get_test_result("none", &got), -1);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.size, -1);
    EXPECT_EQ(get_cfg_result("none"), -1);
    EXPECT_EQ(remove_result("none"), -1);
    EXPECT_TRUE(list_dir(kScratch).empty());
}

TEST_F(ResultFileTest, BothKindsShareOneFileAndReplaceEachOther) {
    ASSERT_EQ(set_cfg_result("bob", 0), 0);
    ASSERT_EQ(set_test_result("bob", test_result{0, 4096}), 0);
    EXPECT_EQ(read_file(result_path("bob")), "04096");
    ASSERT_EQ(set_cfg_result("bob", -1), 0);
    EXPECT_EQ(read_file(result_path("bob")), "-1");
    test_result got{0, 0};
    EXPECT_EQ(get_test_result("bob", &got), 0);
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.size, -1);

    EXPECT_EQ(remove_result("bob"), 0);
    EXPECT_FALSE(exists(result_path("bob")));
    EXPECT_EQ(remove_result("bob"), -1);
    // No temporary file is left behind by the writes.
    EXPECT_TRUE(list_dir(kScratch).empty());
}

// A key with a '/' would name a file outside the scratch folder; a key too
// long for a result path names none. Each is refused without touching disk,
// even where a file stands at the path that the key would give.
TEST_F(ResultFileTest, RefusedKeys) {
    mkdir_p(result_path("sub"));
    write_file(result_path("sub") + "/x", "0");
    mkdir_p("/tmp/outside");
    write_file("/tmp/outside/x", "0");
    const std::string keys[] = {"sub/x", "../../outside/x", "sub/", "/", std::string(484, 'k')};
    for (const std::string &key : keys) {
        SCOPED_TRACE(key.size() > 40 ? "long key" : key);
        EXPECT_EQ(set_test_result(key.c_str(), test_result{0, 1}), -1);
        EXPECT_EQ(set_cfg_result(key.c_str(), 7), -1);
        test_result got{0, 0};
        EXPECT_EQ(get_test_result(key.c_str(), &got), -1);
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.size, -1);
        EXPECT_EQ(get_cfg_result(key.c_str()), -1);
        EXPECT_EQ(remove_result(key.c_str()), -1);
    }
    EXPECT_EQ(read_file(result_path("sub") + "/x"), "0");
    EXPECT_EQ(read_file("/tmp/outside/x"), "0");
    EXPECT_EQ(list_dir(kScratch), std::vector<std::string>{"sched_result_sub"});
}

TEST_F(ResultFileTest, WritersNeedTheScratchFolderAndDoNotCreateIt) {
    rmdir(kScratch.c_str());
    EXPECT_EQ(set_test_result("a", test_result{0, 1}), -1);
    EXPECT_EQ(set_cfg_result("a", 0), -1);
    EXPECT_FALSE(exists(kScratch));
}

TEST_F(ResultFileTest, NewFileHasTheRightsOfAnOrdinaryCreate) {
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)})
        [&] {
            SCOPED_TRACE(mask);
            mode_t old = umask(mask);
            int rc = set_cfg_result("m", 0);
            umask(old);
            ASSERT_EQ(rc, 0);
            struct stat st;
            ASSERT_EQ(stat(result_path("m").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << mask;
            remove_result("m");
        }();
}

// In a scratch folder open to all, another local user may plant anything at
// a result name. Only a regular file of the caller's own (or root's) with no
// other name is read as a verdict; anything else reads as none, as a missing
// file does, and a write neither replaces it nor goes through it (EEXIST).
TEST_F(ResultFileTest, EntriesTheLibraryWouldNotMakeAreNoVerdict) {
    TR_NEEDS_OTHER_USERS();
    ASSERT_EQ(chmod(kScratch.c_str(), 01777), 0);
    mkdir_p("/tmp/victim", 0700);
    write_file("/tmp/victim/file", "04096", 0600);
    ASSERT_EQ(set_test_result("other", test_result{0, 77}), 0);
    struct Case {
        const char *what;
        std::function<void(const std::string &)> plant;
        bool replaced_by_a_write;
    };
    const Case cases[] = {
        {"another user's file",
         [](const std::string &p) {
             ASSERT_EQ(tr_test::run_in_child([&] {
                           if (!tr_test::become_other_user()) return 1;
                           write_file(p, "0999");
                           return 0;
                       }),
                       0);
         },
         false},
        {"a link to the caller's private file",
         [](const std::string &p) { ASSERT_EQ(symlink("/tmp/victim/file", p.c_str()), 0); }, false},
        {"a dangling link",
         [](const std::string &p) { ASSERT_EQ(symlink("/tmp/victim/new", p.c_str()), 0); }, false},
        {"a folder", [](const std::string &p) { mkdir_p(p); }, false},
        // A second name of the caller's own verdict of another key: not read,
        // but a write may replace the name (the other file stays as it is).
        {"a hard link to the verdict of another key",
         [](const std::string &p) { ASSERT_EQ(link(result_path("other").c_str(), p.c_str()), 0); },
         true},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            const std::string path = result_path("k");
            c.plant(path);
            struct stat before;
            ASSERT_EQ(lstat(path.c_str(), &before), 0);
            test_result got{5, 5};
            EXPECT_EQ(get_test_result("k", &got), -1);
            EXPECT_EQ(got.result, -1);
            EXPECT_EQ(got.size, -1);
            EXPECT_EQ(get_cfg_result("k"), -1);
            errno = 0;
            int written = set_test_result("k", test_result{0, 1});
            if (c.replaced_by_a_write) {
                EXPECT_EQ(written, 0);
                EXPECT_EQ(read_file(path), "01");
            } else {
                EXPECT_EQ(written, -1);
                EXPECT_EQ(errno, EEXIST);
                EXPECT_EQ(set_cfg_result("k", 0), -1);
                struct stat after;
                ASSERT_EQ(lstat(path.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
            unlink(path.c_str());
            rmdir(path.c_str());
        }();
    EXPECT_EQ(read_file("/tmp/victim/file"), "04096");
    EXPECT_FALSE(exists("/tmp/victim/new"));
    EXPECT_EQ(read_file(result_path("other")), "077");
    // No temporary file is left behind by the refused writes.
    EXPECT_EQ(list_dir(kScratch), std::vector<std::string>{"sched_result_other"});
}

// A reader in another process polls while the verdict is rewritten over
// and over: it must only ever see one of the two whole verdicts.
TEST_F(ResultFileTest, PollingReaderNeverSeesHalfAVerdict) {
    const test_result long_verdict{0, 1234567890123456789LL};
    const test_result failed{-1, -1};
    ASSERT_EQ(set_test_result("poll", long_verdict), 0);

    const std::string stop = kScratch + "/stop";
    // Killed however the test ends, and stopped by its alarm if it hangs.
    tr_test::Children reader;
    ASSERT_TRUE(reader.start([&] {
        int reads = 0;
        bool torn = false;
        while (access(stop.c_str(), F_OK) != 0 || reads < 1000) {
            test_result got{5, 5};
            int rc = get_test_result("poll", &got);
            bool whole = rc == 0 && ((got.result == 0 && got.size == long_verdict.size) ||
                                     (got.result == -1 && got.size == -1));
            std::string text;
            try {
                text = read_file(result_path("poll"));
            } catch (...) {
            }
            whole = whole && (text == "01234567890123456789" || text == "-1-1");
            torn = torn || !whole;
            ++reads;
        }
        return torn ? 1 : 0;
    }));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(set_test_result("poll", i % 2 ? long_verdict : failed), 0);
    write_file(stop, "");
    EXPECT_EQ(reader.wait_all(), std::vector<int>{0})
        << "1: the reader saw a partial verdict; 128 + 14: it hung";
}

}  // namespace

namespace {

// A scratch folder that another user controls, or that is no real folder,
// counts as missing: a verdict there could be forged, read by others or
// swapped, so nothing is written, read or removed.
TEST_F(ResultFileTest, UntrustedScratchFolderIsTreatedAsMissing) {
    struct Case {
        const char *what;
        uid_t owner;
        mode_t mode;
        bool link;
    };
    const Case cases[] = {
        {"another user's folder", 1234, 0755, false},
        {"another user's sticky folder", 1234, 01777, false},
        {"writable by everyone", 0, 0777, false},
        {"writable by its group", 0, 0775, false},
        {"a link to a folder", 0, 0755, true},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::clear_tree("/tmp/elsewhere");
            tr_test::clear_tree(kScratch);
            unlink(kScratch.c_str());
            rmdir(kScratch.c_str());
            mkdir_p("/tmp/elsewhere");
            if (c.link) {
                ASSERT_EQ(symlink("/tmp/elsewhere", kScratch.c_str()), 0);
            } else {
                mkdir_p(kScratch);
                ASSERT_EQ(chmod(kScratch.c_str(), c.mode), 0);
            }
            // A verdict planted beforehand: it must be neither read nor removed.
            write_file(result_path("k"), "04096");
            write_file(result_path("c"), "0");
            if (!c.link) {
                ASSERT_EQ(chown(kScratch.c_str(), c.owner, 0), 0);
            }

            EXPECT_EQ(set_test_result("new", test_result{0, 1}), -1);
            EXPECT_EQ(set_cfg_result("new", 0), -1);
            EXPECT_FALSE(exists(result_path("new")));
            test_result got{5, 5};
            EXPECT_EQ(get_test_result("k", &got), -1);
            EXPECT_EQ(got.result, -1);
            EXPECT_EQ(got.size, -1);
            EXPECT_EQ(get_cfg_result("c"), -1);
            EXPECT_EQ(remove_result("k"), -1);
            EXPECT_EQ(read_file(result_path("k")), "04096");
            EXPECT_EQ(list_dir(c.link ? "/tmp/elsewhere" : kScratch),
                      (std::vector<std::string>{"sched_result_c", "sched_result_k"}));
        }();
    // Root's folder open to all but sticky, as /tmp is, is used.
    unlink(kScratch.c_str());
    mkdir_p(kScratch);
    ASSERT_EQ(chmod(kScratch.c_str(), 01777), 0);
    EXPECT_EQ(set_test_result("k", test_result{0, 7}), 0);
    test_result got{5, 5};
    EXPECT_EQ(get_test_result("k", &got), 0);
    EXPECT_EQ(got.size, 7);
}

// Only a regular file is a result file: a FIFO planted under the name must
// not block the reader (a hang is cut short by an alarm in a child), a
// device must not be read.
TEST_F(ResultFileTest, ReadersTakeOnlyRegularFilesAndNeverBlock) {
    ASSERT_EQ(mkfifo(result_path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", result_path("zero").c_str()), 0);
    write_file(result_path("ok"), "04096");
    int status = tr_test::run_in_child([] {
        alarm(5);
        int bad = 0;
        for (const char *key : {"fifo", "zero"}) {
            test_result got{5, 5};
            if (get_test_result(key, &got) != -1 || got.result != -1 || got.size != -1) ++bad;
            if (get_cfg_result(key) != -1) ++bad;
        }
        test_result got{5, 5};
        if (get_test_result("ok", &got) != 0 || got.result != 0 || got.size != 4096) ++bad;
        return bad;
    });
    EXPECT_EQ(status, 0) << "128 + 14: a reader blocked until the alarm";
}

}  // namespace

namespace {

// A file larger than a verdict is no reason to wait for ever: its first
// 4 KiB are read as any other content is, and what lies beyond is not read.
TEST_F(ResultFileTest, LargeFileIsReadUpToTheBound) {
    struct Case {
        const char *what;
        std::string content;
        int8_t result;
        int64_t size;
        int cfg;
    };
    const Case cases[] = {
        {"a verdict and then white space", "04096" + std::string(5000, ' '), 0, 4096, 4096},
        {"a size too long for 64 bits", "0" + std::string(5000, '7'), 0, -1, -1},
        {"a number beyond the bound", "7" + std::string(4095, ' ') + "5", 7, -1, 7},
        {"no number at all", std::string(5000, 'x'), -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(result_path("big"), c.content);
        test_result got{5, 5};
        EXPECT_EQ(get_test_result("big", &got), 0);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(get_cfg_result("big"), c.cfg);
    }
}

}  // namespace
