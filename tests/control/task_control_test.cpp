// SPDX-License-Identifier: MIT
// The five task control operations against a real task folder and a real
// FIFO: what reaches the daemon, what is refused, what the task file holds.
#include <cstring>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"

namespace {

using tr_test::bytes_of;
using tr_test::FifoReader;
using tr_test::hex_text;
using tr_test::put;

// Twenty digits and ".xml", 24 characters in all. The number matches the 42 that task_for gives
// its record.
const std::string kFile = "00000000000000000042.xml";

// A null login leaves the login_id element out altogether instead of writing an empty one, which
// gives the tests a task file with no owner. Login and task name are stored as hex text, the
// status as a plain decimal.
std::string task_file_text(const char *login, int status) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schedtask>\n";
    xml += "  <status>" + std::to_string(status) + "</status>\n";
    if (login) xml += "  <login_id>" + hex_text(login) + "</login_id>\n";
    xml += "  <task_name>" + hex_text("nightly") + "</task_name>\n</schedtask>\n";
    return xml;
}

// The status element of a task file, as stored.
std::string stored_status(const std::string &path) {
    std::string text = tr_test::read_file(path);
    size_t open = text.find("<status>"), close = text.find("</status>");
    // A file without both tags yields "?", which equals no status a test expects, so a damaged
    // file fails the comparison instead of passing as empty. The 8 below is the length of
    // "<status>".
    if (open == std::string::npos || close == std::string::npos) return "?";
    return text.substr(open + 8, close - open - 8);
}

// Sets up a sandbox with a pipe reader but no task folder. A test that needs the folder calls
// make_store itself, and one that leaves the call out sees a system without a disk.
class TaskControl : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        tr_test::SandboxTest::SetUp();
        pipe_ = std::make_unique<FifoReader>();
    }
    // Drains the pipe, so each call returns only the messages sent since the one before. Call it
    // once per step and keep the result: a second call would come back empty.
    std::vector<tr_test::Frame> sent() { return tr_test::split_frames(pipe_->drain()); }
    // A record whose padding and link are not zero, so that a payload that
    // is rebuilt instead of copied shows.
    static sched_task_cfg task_for(const char *login) {
        sched_task_cfg task = tr_test::sample_task(42, login);
        // Each padding field gets its own byte value, so fields that are zeroed or swapped on the
        // way both show in the comparison.
        std::memset(task.pad_269, 0xA1, sizeof task.pad_269);
        std::memset(task.pad_278, 0xA2, sizeof task.pad_278);
        std::memset(task.pad_284, 0xA3, sizeof task.pad_284);
        task.next = reinterpret_cast<sched_task_cfg *>(uintptr_t(0x5a5a5a5a));
        return task;
    }
    std::unique_ptr<FifoReader> pipe_;
};

TEST_F(TaskControl, AddIsRefusedAboveFiftyTaskFiles) {
    std::string store = tr_test::make_store();
    sched_task_cfg task = task_for("alice");
    // Fills the store with exactly TASKROVER_MAX_TASKS files, named 0 to the limit minus one, and
    // the add must still pass. The files are empty, so it is their number that counts, not their
    // content.
    for (int i = 0; i < TASKROVER_MAX_TASKS; ++i)
        tr_test::write_file(store + std::to_string(i) + ".xml", "");
    EXPECT_EQ(sched_add_task("alice", task), 0);
    auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, TASKROVER_CMD_ADD);
    sched_task_cfg expected = task;
    put(expected.rename, "image.iso");  // from ".../disk image.iso"
    EXPECT_EQ(frames[0].payload, bytes_of(expected));
    // A name the loop has not used, so the count really rises to one above the limit. Writing over
    // an existing file would leave it unchanged.
    tr_test::write_file(store + std::to_string(TASKROVER_MAX_TASKS) + ".xml", "");
    EXPECT_EQ(sched_add_task("alice", task), -1);
    EXPECT_TRUE(sent().empty());
}

// The login matches the record and a reader is waiting, so the absent task folder is what must
// cause the refusal.
TEST_F(TaskControl, AddWithoutDiskIsRefused) {
    EXPECT_EQ(sched_add_task("alice", task_for("alice")), -1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TaskControl, AddAndRenewSendOnlyTheOwnersRecord) {
    tr_test::make_store();
    sched_task_cfg task = task_for("alice");
    // The near misses (other case, a prefix, a trailing space) require an exact match with the
    // record's login. The cast gives the braced list one element type, since nullptr alone would
    // not let the compiler deduce it.
    for (const char *login :
         {static_cast<const char *>(nullptr), "bob", "Alice", "alic", "alice "}) {
        SCOPED_TRACE(login ? login : "(null)");
        EXPECT_EQ(sched_add_task(login, task), -1);
        EXPECT_EQ(sched_renew_task(login, task), -1);
        EXPECT_TRUE(sent().empty());
    }
    // The same record passes with the right login, which shows that the refusals above came from
    // the login and not from the record.
    EXPECT_EQ(sched_renew_task("alice", task), 0);
    auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, TASKROVER_CMD_RENEW);
    EXPECT_EQ(frames[0].length, 2504);
}

// The daemon receives the record with rename completed from the source's
// extension; everything else is the caller's bytes, and the caller's own
// record is untouched.
TEST_F(TaskControl, ExtensionRuleChangesOnlyTheSentName) {
    // These two sit at the end of the name field. After 254 characters only one more fits before
    // the terminating null, so ".tar" is cut to its dot; after 255 nothing fits and the name goes
    // out as it was. The other rows show that the extension runs from the last dot of the source's
    // last path component, and that it is added only for dl_type 0, a source with a slash, and a
    // name that is neither empty nor already has an extension.
    const std::string x254(254, 'x'), x255(255, 'x');
    struct Case {
        int dl_type;
        std::string src, rename, sent_rename;
    } cases[] = {
        {0, "/mnt/HD_b4/iso/disk.tar.gz", "backup", "backup.gz"},
        {0, "ftp://host/pub/disk image.iso", "image", "image.iso"},
        {0, "/mnt/HD_b4/iso/disk.tar.gz", "my.iso", "my.iso"},
        {0, "/mnt/HD_b4/iso/disk.tar.gz", "", ""},
        {1, "/mnt/HD_b4/iso/disk.tar.gz", "backup", "backup"},
        {0, "//server/share/disk.images/README", "readme", "readme"},
        {0, "/mnt/HD_b4/iso.d/", "backup", "backup"},
        {0, "disk.iso", "backup", "backup"},
        {0, "/mnt/HD_b4/a.tar", x254, x254 + "."},
        {0, "/mnt/HD_b4/a.tar", x255, x255},
    };
    // The lambda confines a failed ASSERT to its own case, since ASSERT returns from the enclosing
    // function; the remaining cases still run.
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.src + " / " + c.rename.substr(0, 20));
            sched_task_cfg task = task_for("alice");
            task.dl_type = c.dl_type;
            put(task.src, c.src);
            put(task.rename, c.rename);
            const sched_task_cfg before = task;
            ASSERT_EQ(sched_renew_task("alice", task), 0);
            EXPECT_EQ(std::memcmp(&task, &before, sizeof task), 0);

            sched_task_cfg expected = before;
            // Copies the name and its null only, 10 bytes for "backup.gz". Whatever lies behind it
            // in the field stays as in the caller's record and must be sent that way.
            std::memcpy(expected.rename, c.sent_rename.c_str(), c.sent_rename.size() + 1);
            auto frames = sent();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].payload, bytes_of(expected));
        }();
}

class StoredTaskControl : public TaskControl {
protected:
    void SetUp() override {
        TaskControl::SetUp();
        store_ = tr_test::make_store();
        path_ = store_ + kFile;
        // Status 3 differs from what stop (6) and remove (5) write, so a missing or unwanted write
        // is visible.
        tr_test::write_file(path_, task_file_text("alice", 3), 0600);
    }
    std::string store_, path_;
};

struct StoredOperation {
    const char *name;
    int (*call)(const char *, const char *);
    int code;
    const char *status_after;
};
const StoredOperation kStoredOperations[] = {
    {"start", sched_start_task, TASKROVER_CMD_START, "3"},
    {"stop", sched_stop_task, TASKROVER_CMD_STOP, "6"},
    {"remove", sched_remove_task, TASKROVER_CMD_REMOVE, "5"},
};

TEST_F(StoredTaskControl, OwnerCommandsTheTaskByItsPath) {
    for (const StoredOperation &op : kStoredOperations)
        [&] {
            SCOPED_TRACE(op.name);
            // Restores status 3 for each operation, as stop and remove rewrite the file.
            tr_test::write_file(path_, task_file_text("alice", 3), 0600);
            ASSERT_EQ(op.call("alice", kFile.c_str()), 0);
            auto frames = sent();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].code, op.code);
            EXPECT_EQ(frames[0].payload, path_);
            // The 11 characters of "/mnt/HD_a4/", 22 of the subfolder and 24 of the file name; no
            // terminating null is sent.
            EXPECT_EQ(frames[0].length, 57);
            EXPECT_EQ(stored_status(path_), op.status_after);  // the file stays in place
        }();
    // Start leaves the file as it was, byte for byte.
    tr_test::write_file(path_, task_file_text("alice", 3), 0600);
    ASSERT_EQ(sched_start_task("alice", kFile.c_str()), 0);
    EXPECT_EQ(tr_test::read_file(path_), task_file_text("alice", 3));
}

TEST_F(StoredTaskControl, RefusalsTouchNothingAndSendNothing) {
    // Task files that a name reaching outside the folder would find.
    tr_test::mkdir_p(store_ + "sub");
    // This file exists and belongs to alice, so "sub/" plus its name can be refused only for the
    // folder in the name.
    tr_test::write_file(store_ + "sub/" + kFile, task_file_text("alice", 3));
    tr_test::write_file(store_ + "nologin.xml", task_file_text(nullptr, 3));
    struct Case {
        const char *what;
        const char *login;
        std::string file_name;
    } cases[] = {
        {"another user", "bob", kFile},
        {"login differing in case", "Alice", kFile},
        {"login that is a prefix", "alic", kFile},
        {"null login", nullptr, kFile},
        {"missing file", "alice", "00000000000000000043.xml"},
        {"file without login_id", "alice", "nologin.xml"},
        {"empty name", "alice", ""},
        {"dot", "alice", "."},
        {"dot dot", "alice", ".."},
        {"name with a folder", "alice", "sub/" + kFile},
        {"name leaving the folder", "alice", "../schedcfgs/" + kFile},
        {"name too long for a path", "alice", std::string(600, 'n')},
    };
    const std::string original = tr_test::read_file(path_);
    for (const StoredOperation &op : kStoredOperations) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(op.name) + ": " + c.what);
            EXPECT_EQ(op.call(c.login, c.file_name.c_str()), -1);
            EXPECT_TRUE(sent().empty());
            EXPECT_EQ(tr_test::read_file(path_), original);
            EXPECT_EQ(stored_status(store_ + "sub/" + kFile), "3");
        }
        // Kept out of the table because its file_name is a std::string, which cannot be built from
        // a null pointer.
        EXPECT_EQ(op.call("alice", nullptr), -1);
    }
    // The listing also catches a file that a refused call removed or left behind.
    EXPECT_EQ(tr_test::list_dir(store_), (std::vector<std::string>{kFile, "nologin.xml", "sub"}));
}

TEST_F(StoredTaskControl, StatusIsWrittenEvenWhenTheSendFails) {
    pipe_.reset();
    ::unlink(tr_test::kPipePath);
    // A result of -1 therefore does not mean that the task file is unchanged: the new status stays
    // even though no message went out.
    EXPECT_EQ(sched_stop_task("alice", kFile.c_str()), -1);
    EXPECT_EQ(stored_status(path_), std::to_string(TASKROVER_STATUS_STOPPED));
    EXPECT_EQ(sched_remove_task("alice", kFile.c_str()), -1);
    EXPECT_EQ(stored_status(path_), std::to_string(TASKROVER_STATUS_REMOVED));
    EXPECT_TRUE(tr_test::exists(path_));
}

// Uses the fixture without a store on purpose; StoredTaskControl would create the folder whose
// absence is tested.
TEST_F(TaskControl, StoredTaskCommandsNeedADisk) {
    for (const StoredOperation &op : kStoredOperations) {
        EXPECT_EQ(op.call("alice", kFile.c_str()), -1) << op.name;
    }
    EXPECT_TRUE(sent().empty());
}

}  // namespace
