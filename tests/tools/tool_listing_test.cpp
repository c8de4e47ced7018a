// SPDX-License-Identifier: MIT
// What taskrover list and show tell, run as a user runs them: the login's
// own tasks whatever the type, a fresh disk as an empty store, the file that
// was read, one vocabulary for states and kinds, and tables that fit a
// terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tool_tasks.h"

namespace {

using nlohmann::json;
using namespace tr_test;

std::vector<json> json_lines(const std::string &text) {
    std::vector<json> out;
    for (const auto &line : lines_of(text)) out.push_back(json::parse(line));
    return out;
}

std::set<std::string> files_listed(const Outcome &o) {
    std::set<std::string> files;
    for (const json &j : json_lines(o.out)) files.insert(j["file"].get<std::string>());
    return files;
}

using ListingTest = ToolTest;

TEST_F(ListingTest, AListActsForItsLoginWhateverTheType) {
    const std::string a0 = put_task({1700000000000, "alice", "daily", 0, 0});
    const std::string a1 = put_task({1700000000001, "alice", "weekly", 0, 1});
    const std::string a2 = put_task({1700000000002, "alice", "monthly", 6, 2});
    const std::string gone =
        put_task({1700000000003, "alice", "gone", TASKROVER_STATUS_REMOVED, 0});
    const std::string b2 = put_task({1700000000004, "bob", "films", 0, 2});
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::set<std::string> files;
    } cases[] = {
        // Type 2 is the library's "every task" listing; for one login it is
        // a type like any other.
        {"type 2 of one login", {"--login", "alice", "--type", "2"}, {a2}},
        {"every type of the login", {"--login", "alice"}, {a0, a1, a2}},
        {"one type", {"--login", "alice", "--type", "1"}, {a1}},
        {"removed ones asked for", {"--login", "alice", "--removed"}, {a0, a1, a2, gone}},
        {"all of the login", {"--login", "alice", "--all"}, {a0, a1, a2, gone}},
        {"every user's", {"--all"}, {a0, a1, a2, gone, b2}},
        {"every user's of one type", {"--all", "--type", "2"}, {a2, b2}},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            std::vector<std::string> args = {"list", "--json"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            Outcome o = run_tool(args);
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(files_listed(o), c.files);
            EXPECT_EQ(o.err, "");
        }();

    // The table ends with a total that counts what it left out.
    Outcome table = run_tool({"list", "--login", "alice"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> rows = lines_of(table.out);
    ASSERT_EQ(rows.size(), 5u) << table.out;
    EXPECT_EQ(rows.back(), "3 tasks; 1 removed task not shown (--removed shows it)");
    EXPECT_EQ(lines_of(run_tool({"list", "--all"}).out).back(), "5 tasks");
}

TEST_F(ListingTest, AFreshDiskIsAnEmptyStore) {
    // The disk has .systemfile/ and no store yet: nothing was added.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"list", "--login", "alice"}, "0 tasks\n"},
        {{"list", "--all", "--json"}, ""},
        {{"prune", "--login", "alice"}, "deleted 0 removed tasks\n"},
        {{"check-name", "nightly"}, "free\n"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.args[0] + " " + c.args[1]);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, c.out);
            EXPECT_EQ(o.err, "");
        }();
    Outcome shown = run_tool({"show", "nightly", "--login", "alice"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.err,
              "taskrover: no task file and no task of alice named nightly (the store has no tasks "
              "yet)\n");
    EXPECT_FALSE(exists(kStore));  // nothing made by looking

    // A disk that is not set up for tasks stays an error.
    clear_tree("/mnt");
    make_disk('a', false);
    Outcome bare = run_tool({"list", "--login", "alice"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "taskrover: no such folder: " + kStore + "\n");
}

TEST_F(ListingTest, ListAndShowNameTheFileThatWasRead) {
    // Another program wrote this task into a file that its stamp does not name.
    const std::string file = task_file_name(1700000000099);
    put_task({1700000000000, "alice", "copied", 0, 0, file});
    Outcome listed = run_tool({"list", "--login", "alice", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(files_listed(listed), std::set<std::string>{file});
    Outcome table = run_tool({"list", "--login", "alice"});
    EXPECT_NE(lines_of(table.out).at(1).find(file), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find(task_file_name(1700000000000)), std::string::npos) << table.out;
    Outcome names = run_tool({"list", "--login", "alice", "--names"});
    EXPECT_EQ(names.out, file + "\tcopied\n");

    Outcome shown = run_tool({"show", "copied", "--login", "alice"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("\nfile +" + file + "\n"))) << shown.out;
    Outcome json_shown = run_tool({"show", file, "--login", "alice", "--json"});
    EXPECT_EQ(json::parse(json_shown.out)["file"], file);
}

TEST_F(ListingTest, StatesAndKindsHaveNamesOnlyWhereTheLibraryGivesThem) {
    struct Case {
        int status, dl_type;
        long long size;
        const char *status_text;  // the table's and show's
        json status_name;
        const char *kind_text;
        json kind;
    } cases[] = {
        {0, 0, 100, "status 0", nullptr, "file", "file"},
        {3, 1, -1, "status 3", nullptr, "folder", "folder"},
        {TASKROVER_STATUS_REMOVED, 2, 0, "removed", "removed", "dl_type 2", nullptr},
        {TASKROVER_STATUS_STOPPED, 0, 7, "stopped", "stopped", "file", "file"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.status_text);
            clear_tree(kStore);
            const std::string file =
                put_task({1700000000000, "alice", "t", c.status, 0}, [&](sched_task_cfg &t) {
                    t.dl_type = c.dl_type;
                    t.size = c.size;
                    put(t.src_passwd, "secret");
                });
            Outcome o = run_tool({"show", file, "--login", "alice", "--json"});
            ASSERT_EQ(o.status, 0) << o.err;
            json j = json::parse(o.out);
            EXPECT_EQ(j["status"], c.status);
            EXPECT_EQ(j["status_name"], c.status_name);
            EXPECT_EQ(j["dl_type"], c.dl_type);
            EXPECT_EQ(j["kind"], c.kind);
            EXPECT_EQ(j["size"], c.size < 0 ? json(nullptr) : json(c.size));
            EXPECT_EQ(j["src_password_set"], true);
            EXPECT_EQ(j["dst_password_set"], false);
            EXPECT_EQ(o.out.find("secret"), std::string::npos);
            Outcome text = run_tool({"show", file, "--login", "alice"});
            EXPECT_TRUE(std::regex_search(text.out, std::regex(std::string("\nstatus +") +
                                                               c.status_text + "\n")))
                << text.out;
            EXPECT_TRUE(std::regex_search(text.out,
                                          std::regex(std::string("\nkind +") + c.kind_text + "\n")))
                << text.out;
            Outcome table = run_tool({"list", "--all"});
            EXPECT_NE(lines_of(table.out).at(1).find(std::string("  ") + c.status_text + "  "),
                      std::string::npos)
                << table.out;
        }();
}

// The table on a terminal: one long owner name is cut, so the other rows
// keep their width; through a pipe every cell is whole.
TEST_F(ListingTest, OnATerminalALongCellIsCutAndTheRowsKeepTheirWidth) {
    const std::string owner(255, 'o');  // as long as the field holds
    put_task({1700000000000, "alice", "short", 0, 0});
    put_task({1700000000001, owner, "long", 0, 0});
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ToolRun run({"list", "--all"}, {}, -1, 0, -1, terminal);
    close(terminal);
    std::string screen;
    char buf[4096];
    for (;;) {  // until the tool's end closes the terminal (EIO)
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        screen.append(buf, size_t(n));
    }
    Outcome o = run.finish();
    close(master);
    ASSERT_EQ(o.status, 0) << o.err;
    screen.erase(std::remove(screen.begin(), screen.end(), '\r'), screen.end());
    std::vector<std::string> rows = lines_of(screen);
    ASSERT_EQ(rows.size(), 4u) << screen;
    EXPECT_EQ(screen.find(owner), std::string::npos) << "the owner was shown whole";
    EXPECT_NE(rows[2].find(std::string(15, 'o') + "\xe2\x80\xa6"), std::string::npos) << rows[2];
    // The short row is no wider than it would be without the long owner,
    // give or take the cut owner's column.
    EXPECT_LT(rows[1].size(), 200u) << rows[1];

    Outcome piped = run_tool({"list", "--all"});
    EXPECT_NE(piped.out.find(owner), std::string::npos);
}

}  // namespace
