// SPDX-License-Identifier: MIT
// Result files: exact contents, every way of reading them back, refused
// keys, and writes that neither follow links nor show half a verdict.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        {"", -1, -1, -1},   {"0", 0, -1, 0},  // a configuration verdict read as a test verdict
        {"-1", -1, -1, -1}, {"abc", -1, -1, -1},
        {"0 77", 0, 77, 0},  // white space before the size is skipped
        {"12", 1, 2, 12},    // the result is one character wide
        {"0x", 0, -1, 0},   {"-17\n", -1, -1, -17},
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

// Another local user could plant a link at a result name in /tmp: the write
// replaces the link and leaves what it points to alone.
TEST_F(ResultFileTest, SymbolicLinkAtTheNameIsReplacedNotFollowed) {
    mkdir_p("/tmp/victim");
    write_file("/tmp/victim/file", "precious");
    ASSERT_EQ(symlink("/tmp/victim/file", result_path("s").c_str()), 0);
    ASSERT_EQ(symlink("/tmp/victim/new", result_path("dangling").c_str()), 0);

    EXPECT_EQ(set_test_result("s", test_result{0, 4096}), 0);
    EXPECT_EQ(set_cfg_result("dangling", 0), 0);

    for (const char *key : {"s", "dangling"})
        [&] {
            SCOPED_TRACE(key);
            struct stat st;
            ASSERT_EQ(lstat(result_path(key).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << key;
        }();
    EXPECT_EQ(read_file(result_path("s")), "04096");
    EXPECT_EQ(read_file("/tmp/victim/file"), "precious");
    EXPECT_FALSE(exists("/tmp/victim/new"));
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

// Only a regular file is a result file, and only a small one: a FIFO planted
// under the name must not block the reader (today's hang is cut short by an
// alarm in a child), a device or a giant file must not be read.
TEST_F(ResultFileTest, ReadersTakeOnlySmallRegularFilesAndNeverBlock) {
    ASSERT_EQ(mkfifo(result_path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", result_path("zero").c_str()), 0);
    write_file(result_path("big"), "0" + std::string(5000, '7'));
    write_file(result_path("ok"), "04096");
    int status = tr_test::run_in_child([] {
        alarm(5);
        int bad = 0;
        for (const char *key : {"fifo", "zero", "big"}) {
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
