// SPDX-License-Identifier: MIT
// Picking tasks with taskrover, run as a user runs it: a refused name says
// who holds it (names are unique across all users, and a removed task keeps
// its name), an error of a command on several tasks names the task, and
// --mine names every task of the login.
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "tool_tasks.h"

namespace {

using nlohmann::json;
using namespace tr_test;

// Runs the tool as a separate process on a store of five tasks and compares its exit status, its
// two output streams and the frames left in the command pipe. The fixture writes three tasks of
// alice and two of bob, one of each login's being removed, and keeps the file names put_task
// returns, because expected messages and paths are built from them. Some tests prune, add or
// remove as they go, so their later steps rely on the earlier ones.
class NamingTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        mine_ = put_task({1700000000000, "alice", "mine"});
        theirs_ = put_task({1700000000001, "bob", "theirs"});
        old_ = put_task({1700000000002, "alice", "old", TASKROVER_STATUS_REMOVED});
        bobs_old_ = put_task({1700000000003, "bob", "bobs old", TASKROVER_STATUS_REMOVED});
        other_ = put_task({1700000000004, "alice", "other"});
    }
    std::string mine_, theirs_, old_, bobs_old_, other_;
};

TEST_F(NamingTest, ARefusedNameSaysWhoHoldsIt) {
    FifoReader daemon;
    // Only the name varies. The add that succeeds at the end of the test shows that the other
    // arguments are accepted, so the refusals come from the name.
    auto add = [](const std::string &name) {
        return std::vector<std::string>{"add",   "--login", "alice", "--name", name,
                                        "--src", "/x",      "--dst", "/y"};
    };
    // Ends the refusal when the holder is another user's task that is not removed. That message
    // gives neither file nor owner, whereas check-name without --login gives both.
    const std::string unique = " (task names are unique across all users)";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"add: the login's own task", add("mine"),
         "task name mine is in use by alice's task " + mine_},
        {"add: another user's task", add("theirs"),
         "task name theirs is in use by another user's task" + unique},
        {"add: a removed task of the login", add("old"),
         "task name old is held by removed task " + old_ +
             ": taskrover prune --login alice frees it"},
        {"add: another user's removed task", add("bobs old"),
         "task name bobs old is held by removed task " + bobs_old_ +
             ": taskrover prune --login bob frees it"},
        {"renew: another user's task",
         {"renew", other_, "--login", "alice", "--name", "theirs"},
         "task name theirs is in use by another user's task" + unique},
        {"check-name for a login",
         {"check-name", "old", "--login", "alice"},
         "task name old is held by removed task " + old_ +
             ": taskrover prune --login alice frees it"},
        {"check-name for nobody in particular",
         {"check-name", "theirs"},
         "task name theirs is in use by task " + theirs_ + " of bob"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "taskrover: " + c.err + "\n");
            EXPECT_EQ(o.out, "");
        }();
    // The four refused adds left no file behind, and removed tasks still have theirs, so the count
    // stays at five.
    EXPECT_EQ(task_files(kStore).size(), 5u);
    EXPECT_STREQ(load_task(other_).task_name, "other");
    EXPECT_TRUE(sent(daemon).empty());
    // Pruned, the name is free again, as the refusal said.
    ASSERT_EQ(run_tool({"prune", "--login", "alice"}).status, 0);
    EXPECT_EQ(run_tool(add("old")).status, 0);
}

TEST_F(NamingTest, AnErrorOfACommandOnSeveralTasksNamesTheTask) {
    FifoReader daemon;
    // Each command puts the valid task mine first, so the message has to single out the second
    // one.
    struct Case {
        std::vector<std::string> args;
        std::string task, err;
    } cases[] = {
        {{"stop", "mine", theirs_, "--login", "alice"},
         theirs_,
         theirs_ + ": not the owner of this task"},
        {{"start", "mine", "old", "--login", "alice"},
         "old",
         "old: task " + old_ +
             " is removed; it cannot be started again (taskrover prune deletes "
             "removed tasks)"},
        {{"show", "mine", "nonesuch", "--login", "alice"},
         "nonesuch",
         "nonesuch: no task file and no task of alice named nonesuch"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.args[0]);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "taskrover: " + c.err + "\n");
            // With --json the error is an object of its own, naming the task.
            std::vector<std::string> args = c.args;
            args.emplace_back("--json");
            Outcome j = run_tool(args);
            EXPECT_EQ(j.status, 1);
            EXPECT_EQ(j.err, "taskrover: " + c.err + "\n");
            std::vector<std::string> lines = lines_of(j.out);
            // A failure here leaves only the lambda, so the other cases still run; going on
            // without lines would make back() undefined.
            ASSERT_FALSE(lines.empty()) << j.out;
            // The error object is the last line, so output for tasks handled before it does not
            // matter.
            json error = json::parse(lines.back());
            EXPECT_EQ(error["error"], c.err);
            EXPECT_EQ(error["task"], c.task);
            EXPECT_EQ(error["exit_status"], 1);
        }();
    EXPECT_TRUE(sent(daemon).empty());  // every task is checked before the first command
}

TEST_F(NamingTest, MineNamesEveryTaskOfTheLogin) {
    FifoReader daemon;
    Outcome stopped = run_tool({"stop", "--mine", "--login", "alice"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out,
              "sent stop for " + mine_ + " (mine)\nsent stop for " + other_ + " (other)\n");
    std::set<std::string> paths;
    for (const Frame &f : sent(daemon)) {
        EXPECT_EQ(f.code, TASKROVER_CMD_STOP);
        paths.insert(f.payload);
    }
    // The payload is the full path, while the tool prints the bare file name. Alice's removed task
    // old gets no frame, though it is hers too.
    EXPECT_EQ(paths, (std::set<std::string>{kStore + mine_, kStore + other_}));
    EXPECT_EQ(load_task(theirs_).status, 0);  // bob's task is bob's

    ASSERT_EQ(run_tool({"remove", "--mine", "--login", "alice"}).status, 0);
    // The earlier call of sent emptied the pipe, so these two frames come from remove alone and
    // not from stop.
    EXPECT_EQ(sent(daemon).size(), 2u);
    // The remove above has to come first: it leaves alice nothing to start. That counts as
    // success, unlike starting a removed task by name, which gives 1.
    Outcome none = run_tool({"start", "--mine", "--login", "alice"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "no task of alice to start\n");
    EXPECT_TRUE(sent(daemon).empty());

    struct Case {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"stop", "--mine", "mine", "--login", "alice"},
         "--mine names every task of alice; name no task beside it"},
        {{"stop", "--login", "alice"},
         "a task is required (its file name or task name, or --mine for every task of the login)"},
    };
    for (const Case &c : refused)
        [&] {
            SCOPED_TRACE(c.err);
            Outcome o = run_tool(c.args);
            // Status 2 is for a command line that is wrong in itself; refusals that depend on the
            // stored tasks give 1 in the tests above.
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err, "taskrover: " + c.err + "\n");
        }();
}

}  // namespace
