// SPDX-License-Identifier: MIT
// Task listing, the task-name check and loading one task for its owner,
// over a store that holds removed tasks, other users' tasks, other types
// and entries that are no task files.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::exists;
using tr_test::is_zero_record;
using tr_test::make_store;
using tr_test::mkdir_p;
using tr_test::read_file;
using tr_test::sample_task;
using tr_test::write_file;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;
constexpr const char *kZero = "<zero>";

// Children that ended while a test ran; none may be started by the store.
volatile sig_atomic_t g_children = 0;
void count_child(int) { g_children = g_children + 1; }

using tr_test::task_file_name;

bool is_zero_node(const sched_task_cfg &node) {
    sched_task_cfg copy = node;
    copy.next = nullptr;
    return is_zero_record(copy);
}

// Task names of a list in order, kZero for a zero-filled node; frees it.
std::vector<std::string> names_of(sched_task_cfg *list) {
    std::vector<std::string> names;
    for (sched_task_cfg *node = list; node; node = node->next)
        names.push_back(is_zero_node(*node) ? kZero : node->task_name);
    EXPECT_EQ(sched_free_task_list(list), nullptr);
    return names;
}

class TaskListingTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        mkdir_p(kScratch);
        g_children = 0;
        struct sigaction action {};
        action.sa_handler = count_child;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &old_action_);
        // A listing that ran `ls` would leave this marker behind.
        mkdir_p("/tmp/fakebin");
        write_file("/tmp/fakebin/ls", "#!/bin/sh\ntouch /tmp/ls-ran\nexec /bin/ls \"$@\"\n", 0755);
        const char *path = getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", ("/tmp/fakebin:" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        sigaction(SIGCHLD, &old_action_, nullptr);
        EXPECT_EQ(g_children, 0) << "a child process was started";
        EXPECT_FALSE(exists("/tmp/ls-ran")) << "ls was run";
    }

    // A task file written by the library's own writer.
    static void add_task(uint64_t addat, const char *login, const char *name, int sched_type,
                         int status) {
        sched_task_cfg task = sample_task(addat, login, name);
        task.sched_type = sched_type;
        task.status = status;
        ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    }

    // Tasks added out of name order, next to entries that are no tasks.
    void fill_store() {
        folder_ = make_store();
        add_task(400, "alice", "a2", 1, 3);
        add_task(100, "alice", "a1", 1, 3);
        add_task(50, "bob", "b1", 1, 3);
        add_task(200, "alice", "a removed", 1, 5);
        add_task(300, "alice", "a other type", 0, 3);
        add_task(12345678901234567890ULL, "alice", "a no zeros", 1, 3);
        // A task file cut short, between two whole ones.
        write_file(folder_ + task_file_name(60), "<schedtask><task_name>6131");
        write_file(folder_ + "notes.xml", "not a task at all");
        write_file(folder_ + "a.xml", "<schedtask/>");
        write_file(folder_ + "B.xml", "<other/>");
        write_file(folder_ + "x.xml.bak", "");
        write_file(folder_ + "readme.txt", "");
        mkdir_p(folder_ + "old.xml");
        // A hidden copy of a task is no entry of the listing.
        write_file(folder_ + ".00000000000000000001.xml", read_file(folder_ + task_file_name(100)));
    }

    std::string folder_;

private:
    struct sigaction old_action_ {};
    std::string old_path_;
};

TEST_F(TaskListingTest, EveryTaskInByteOrderOfTheNames) {
    fill_store();
    // Names sort by their bytes: digits, then "B.xml" before "a.xml".
    const std::vector<std::string> expected = {"b1",
                                               kZero /* cut short */,
                                               "a1",
                                               "a removed",
                                               "a other type",
                                               "a2",
                                               "a no zeros",
                                               kZero /* B.xml */,
                                               kZero /* a.xml */,
                                               kZero /* notes.xml */,
                                               kZero /* old.xml */,
                                               kZero /* x.xml.bak */};
    EXPECT_EQ(names_of(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK)), expected);
    EXPECT_EQ(names_of(sched_load_task_list("bob", 2)), expected);
}

TEST_F(TaskListingTest, OneUsersTasksOfOneType) {
    fill_store();
    using Names = std::vector<std::string>;
    struct Case {
        const char *login;
        int sched_type;
        Names names;
    };
    const Case cases[] = {
        {"alice", 1, {"a1", "a2", "a no zeros"}},
        {"alice", 0, {"a other type"}},
        {"bob", 1, {"b1"}},
        {"bob", 0, {}},
        {"Alice", 1, {}},  // owners compare case-sensitively
        {"alic", 1, {}},
        {"carol", 1, {}},
        {"", 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.login) + " type " + std::to_string(c.sched_type));
        EXPECT_EQ(names_of(sched_load_task_list(c.login, c.sched_type)), c.names);
    }
    EXPECT_EQ(sched_load_task_list(nullptr, 1), nullptr);
}

TEST_F(TaskListingTest, NodesAreWholeRecordsOfTheirFiles) {
    fill_store();
    sched_task_cfg *list = sched_load_task_list("alice", 1);
    ASSERT_NE(list, nullptr);
    sched_task_cfg from_file = sched_xml_load_task_cfg((folder_ + task_file_name(100)).c_str());
    sched_task_cfg first = *list;
    ASSERT_NE(first.next, nullptr);
    first.next = nullptr;
    EXPECT_EQ(memcmp(&first, &from_file, sizeof first), 0);
    EXPECT_EQ(first.addat, 100u);
    EXPECT_STREQ(first.src, "ftp://files.example/pub/disk image.iso");
    EXPECT_EQ(list->next->next->next, nullptr);
    EXPECT_EQ(sched_free_task_list(list), nullptr);
    EXPECT_EQ(sched_free_task_list(nullptr), nullptr);
}

TEST_F(TaskListingTest, EmptyMissingAndUnreachableFolders) {
    EXPECT_EQ(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK), nullptr) << "no disk";
    EXPECT_EQ(check_task_name("x", "y"), -1) << "no disk";
    EXPECT_EQ(check_task_name("same", "same"), 0) << "equal names need no disk";
    EXPECT_FALSE(exists(std::string(TASKROVER_RESULT_PREFIX "alice")));
    EXPECT_TRUE(is_zero_record(sched_load_task("alice", task_file_name(1).c_str())));
    EXPECT_FALSE(exists(std::string(TASKROVER_RESULT_PREFIX "alice"))) << "no disk, no verdict";

    tr_test::reset_state();
    mkdir_p(kScratch);
    tr_test::make_disk('a');  // a disk without the folder
    EXPECT_EQ(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK), nullptr);
    EXPECT_EQ(check_task_name("x", "y"), 0);

    make_store();
    EXPECT_EQ(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK), nullptr);
    EXPECT_EQ(sched_load_task_list("alice", 1), nullptr);
    EXPECT_EQ(check_task_name("x", "y"), 0);
}

// A caller may point the library at any folder: its path reaches no shell.
TEST_F(TaskListingTest, FolderPathWithShellCharacters) {
    const std::string folder = "/tmp/s p$(touch /tmp/ls-ran);`x` 'q\"/";
    mkdir_p(folder);
    snprintf(sched_task_cfg_dir, sizeof sched_task_cfg_dir, "%s", folder.c_str());
    add_task(7, "alice", "quoted", 1, 3);
    EXPECT_EQ(names_of(sched_load_task_list("alice", 1)), std::vector<std::string>{"quoted"});
    EXPECT_EQ(check_task_name("quoted", ""), -1);
}

TEST_F(TaskListingTest, TaskNameCheck) {
    fill_store();
    struct Case {
        const char *name;
        const char *current;
        int result;
    };
    const Case cases[] = {
        {"a1", "", -1},        {"a removed", "", -1},  // the file of a removed task keeps its name
        {"b1", "", -1},                                // every user's tasks count
        {"a1", "a1", 0},                               // the task's own name
        {"a no zeros", "", 0},                         // its file name lacks "00000"
        {"a", "", 0},                                  // whole names only
        {"A1", "", 0},         {"free name", "other", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(check_task_name(c.name, c.current), c.result) << c.name;
}

TEST_F(TaskListingTest, LoadTaskLeavesTheOwnershipVerdict) {
    fill_store();
    const std::string verdict_of_alice = std::string(TASKROVER_RESULT_PREFIX "alice");
    const std::string verdict_of_bob = std::string(TASKROVER_RESULT_PREFIX "bob");

    sched_task_cfg task = sched_load_task("alice", task_file_name(100).c_str());
    sched_task_cfg from_file = sched_xml_load_task_cfg((folder_ + task_file_name(100)).c_str());
    EXPECT_EQ(memcmp(&task, &from_file, sizeof task), 0);
    EXPECT_STREQ(task.task_name, "a1");
    EXPECT_EQ(read_file(verdict_of_alice), "0");
    EXPECT_EQ(get_cfg_result("alice"), 0);

    // The owner may load a removed task while its file is there.
    EXPECT_STREQ(sched_load_task("alice", task_file_name(200).c_str()).task_name, "a removed");
    EXPECT_EQ(read_file(verdict_of_alice), "0");

    EXPECT_TRUE(is_zero_record(sched_load_task("bob", task_file_name(100).c_str())));
    EXPECT_EQ(read_file(verdict_of_bob), "-1");
    EXPECT_STREQ(sched_load_task("bob", task_file_name(50).c_str()).task_name, "b1");
    EXPECT_EQ(read_file(verdict_of_bob), "0");

    const std::string refused[] = {
        task_file_name(999),  // missing
        "notes.xml",          // no task file
        "",
        ".",
        "..",
        "../schedcfgs/" + task_file_name(100),
        folder_ + task_file_name(100),
        std::string(5000, 'x'),
    };
    for (const std::string &name : refused) {
        SCOPED_TRACE(name.size() > 60 ? "long name" : name);
        set_cfg_result("alice", 0);
        EXPECT_TRUE(is_zero_record(sched_load_task("alice", name.c_str())));
        EXPECT_EQ(read_file(verdict_of_alice), "-1");
    }
}

// A name too long for a 64-byte line is still one entry, read whole; a FIFO
// under a task file name is no file to wait on.
TEST_F(TaskListingTest, LongNamesAndSpecialFiles) {
    folder_ = make_store();
    add_task(100, "alice", "a1", 1, 3);
    const std::string long_name = std::string(70, 'L') + "00000.xml";
    ASSERT_EQ(rename((folder_ + task_file_name(100)).c_str(), (folder_ + long_name).c_str()), 0);
    ASSERT_EQ(mkfifo((folder_ + task_file_name(7)).c_str(), 0600), 0);
    EXPECT_EQ(names_of(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK)),
              (std::vector<std::string>{kZero, "a1"}));
    EXPECT_EQ(check_task_name("a1", ""), -1);
    EXPECT_STREQ(sched_load_task("alice", long_name.c_str()).task_name, "a1");
    EXPECT_TRUE(is_zero_record(sched_load_task("alice", task_file_name(7).c_str())));
}

// Without the scratch folder the verdict is lost, but the task is not.
TEST_F(TaskListingTest, LoadTaskWithoutScratchFolder) {
    fill_store();
    rmdir(kScratch.c_str());
    EXPECT_STREQ(sched_load_task("alice", task_file_name(100).c_str()).task_name, "a1");
    EXPECT_FALSE(exists(kScratch));
}

// The login must equal the owner, byte for byte: a login that is a prefix of
// the owner's, or an empty one, is another user and gets nothing.
TEST_F(TaskListingTest, LoadTaskComparesTheWholeLogin) {
    fill_store();
    const char *others[] = {"", "a", "ali", "alic", "alice ", "Alice", "alicea"};
    for (const char *login : others) {
        SCOPED_TRACE(std::string("login '") + login + "'");
        EXPECT_TRUE(is_zero_record(sched_load_task(login, task_file_name(100).c_str())));
        if (*login) {
            EXPECT_EQ(get_cfg_result(login), -1);
        }
    }
}

}  // namespace
