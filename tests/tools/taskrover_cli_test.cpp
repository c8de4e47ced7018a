// SPDX-License-Identifier: MIT
// The taskrover tool as a user runs it: as a process of its own, with its
// output and exit status read back, against a disk under /mnt, the command
// pipe in /tmp/taskrover and loopback servers, all inside the sandbox.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "taskrover.h"
#include "tool_process.h"

namespace {

using nlohmann::json;
using namespace tr_test;

// Each output line is parsed as a JSON document of its own, and the order is kept, so callers can
// index the result by position. A line that is not JSON makes json::parse throw, which ends the
// test there instead of giving a shorter list.
std::vector<json> json_lines(const std::string &text) {
    std::vector<json> out;
    for (const auto &line : lines_of(text)) out.push_back(json::parse(line));
    return out;
}

// ------------------------------------------------------------ the daemon's end

struct Message {
    // The command number from the head of the frame. The tests below expect 0 for add, 1 for
    // renew, 2 for remove, 4 for stop and 5 for start.
    int32_t code;
    // The bytes after the head. For add and renew they are a raw sched_task_cfg; for start, stop
    // and remove they are the full path of the task file, compared with kStore plus the file name
    // and so without a terminating zero byte.
    std::string payload;
    // Meant for add and renew messages, whose payload is the struct itself. The bytes are copied
    // because a string's buffer is not a sched_task_cfg object, and the copy is capped at the
    // smaller of the two sizes, so a payload of the wrong length fails the expectation without
    // running past either end.
    sched_task_cfg record() const {
        sched_task_cfg t;
        EXPECT_EQ(payload.size(), sizeof t);
        std::memcpy(&t, payload.data(), std::min(payload.size(), sizeof t));
        return t;
    }
};

// The command pipe, read the way the daemon reads it.
class CommandPipe {
public:
    // Plays the scheduler for as long as the object lives. mkfifo fails when the path exists, so
    // two of these cannot be alive at once, and a test that runs the tool's own listen command
    // must not hold one while that command makes the pipe.
    CommandPipe() {
        mkdir_p(TASKROVER_SCRATCH_FOLDER, 0755);
        EXPECT_EQ(mkfifo(kPipe.c_str(), 0600), 0) << std::strerror(errno);
        // Opening a FIFO for reading and writing does not wait for a peer on Linux, and the write
        // end held here keeps read from reporting end of file when a client closes. O_NONBLOCK
        // makes a read of the empty pipe fail at once, which is what ends the loop in drain().
        fd_ = open(kPipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    // The daemon goes away with its pipe.
    ~CommandPipe() {
        // When the last read end closes, a writer waiting on a full pipe gets an error instead of
        // waiting on. The test of the interrupted add destroys its daemon early for this effect.
        close(fd_);
        unlink(kPipe.c_str());
    }

    // Takes what is in the pipe now and does not wait for more, so call it after the sending tool
    // has finished. Messages are consumed: a second call gives only what was sent since, and
    // several tests call it just to discard the messages of their preparation.
    std::vector<Message> drain() {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
        std::vector<Message> out;
        size_t at = 0;
        // A frame is a 4-byte code, a 4-byte length, both in the machine's own byte order, and
        // then length bytes of payload. A path of 57 bytes thus makes a frame of 65 bytes, and the
        // next message begins 65 bytes further on.
        while (at + 8 <= bytes.size()) {
            int32_t code, length;
            std::memcpy(&code, bytes.data() + at, 4);
            std::memcpy(&length, bytes.data() + at + 4, 4);
            // substr stops at the end of the data, so a payload that was cut short gives a shorter
            // string here, while the step below still goes forward by the announced length and
            // lands past the end.
            out.push_back({code, bytes.substr(at + 8, size_t(length))});
            at += 8 + size_t(length);
        }
        // Holds only if the frames fill the data exactly. With 3 stray bytes at the end the loop
        // stops 3 short of the size, and with a cut payload it stops beyond it; both fail here.
        EXPECT_EQ(at, bytes.size());
        return out;
    }

private:
    int fd_ = -1;
};

// ------------------------------------------------------------ fixture

class TaskroverCli : public SandboxTest {
protected:
    // The base set-up goes first so that the disk is made inside the sandbox. The disk shows up as
    // /mnt/HD_a4, the place the store and the local paths of these tests lie under.
    void SetUp() override {
        SandboxTest::SetUp();
        make_disk('a');
    }

    // Adds a task and returns its file name.
    std::string add(const std::string &login, const std::string &name,
                    std::vector<std::string> more = {},
                    const std::map<std::string, std::string> &env = {}) {
        bool folder = std::find(more.begin(), more.end(), "--folder") != more.end();
        std::vector<std::string> args = {"add",
                                         "--login",
                                         login,
                                         "--name",
                                         name,
                                         "--src",
                                         "ftp://127.0.0.1/pub/" + name + (folder ? "/" : ".iso"),
                                         "--dst",
                                         "/mnt/HD_a4/dl"};
        args.insert(args.end(), more.begin(), more.end());
        Outcome o = run_tool(args, env);
        // Expectations rather than assertions, since ASSERT_ macros return without a value and
        // cannot be used in a function that returns one. A failed add is therefore reported here,
        // and the caller goes on with whatever name came back.
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        // A successful add prints the file name and a line feed; the line feed is cut off so that
        // the result can be joined to kStore or passed back to the tool as an argument.
        return o.out.empty() ? "" : o.out.substr(0, o.out.size() - 1);
    }

    // Reads the file through the library and not through the tool, so what the store holds is
    // checked independently of what the tool prints about it.
    static sched_task_cfg load(const std::string &file) {
        return sched_xml_load_task_cfg((kStore + file).c_str());
    }

    // The scratch folder also holds the command pipe, so names are filtered by their beginning:
    // rfind with position 0 can match only at the start. Tests expect an empty list once a command
    // that writes a verdict there has ended.
    static std::vector<std::string> result_files() {
        std::vector<std::string> out;
        for (const auto &name : list_dir(TASKROVER_SCRATCH_FOLDER))
            if (name.rfind("sched_result", 0) == 0) out.push_back(name);
        return out;
    }
};

// ------------------------------------------------------------ tests

TEST_F(TaskroverCli, AddedTasksComeBackThroughListAndShowWithoutTheirPasswords) {
    // Has to exist before the first add: without the pipe the tool refuses to add and ends with
    // status 1.
    CommandPipe daemon;
    const std::string src_pw = "src-Pw-7f3a9", dst_pw = "dst-Pw-21c8e";
    // The passwords travel in the environment and not as arguments. Both are strings that occur
    // nowhere else in this test's input, so finding one in the output at the end cannot be a
    // coincidence.
    std::map<std::string, std::string> secrets = {{"TASKROVER_SRC_PASSWORD", src_pw},
                                                  {"TASKROVER_DST_PASSWORD", dst_pw}};
    // The order of the three adds matters further down: messages and listed tasks are looked up by
    // position, nightly first, photos second and films third. All three get type 1, so that
    // listing by type 1 finds alice's two and listing by type 0 finds nothing.
    std::string nightly = add("alice", "nightly",
                              {"--src-user", "anon", "--rename", "disk", "--comment", "a & b",
                               "--execat", "02:30", "--sched-type", "1"},
                              secrets);
    std::string photos = add("alice", "photos", {"--folder", "--sched-type", "1"});
    std::string films = add("bob", "films", {"--sched-type", "1"});
    // The 20 digits are the task's time stamp padded with zeros, so stamp 1700000000000 belongs to
    // 00000001700000000000.xml.
    std::regex file_name("[0-9]{20}\\.xml");
    for (const auto &f : {nightly, photos, films}) EXPECT_TRUE(std::regex_match(f, file_name)) << f;
    EXPECT_EQ(std::set<std::string>({nightly, photos, films}).size(), 3u);

    // The store holds the tasks as given, passwords included.
    sched_task_cfg stored = load(nightly);
    EXPECT_STREQ(stored.task_name, "nightly");
    EXPECT_STREQ(stored.login_id, "alice");
    EXPECT_STREQ(stored.src_passwd, src_pw.c_str());
    EXPECT_STREQ(stored.dst_passwd, dst_pw.c_str());
    EXPECT_STREQ(stored.comment, "a & b");
    EXPECT_EQ(stored.dl_type, 0);
    EXPECT_EQ(load(photos).dl_type, 1);

    // The daemon got one add per task, the record with its stamp.
    std::vector<Message> sent = daemon.drain();
    // An assertion, because the lines after it index into the vector and would read past its end
    // if messages were missing.
    ASSERT_EQ(sent.size(), 3u);
    for (const auto &m : sent) EXPECT_EQ(m.code, 0);
    EXPECT_STREQ(sent[0].record().task_name, "nightly");
    // The first 20 characters of the file name are the stamp. stoull reads them as decimal in
    // spite of the leading zeros, so the record sent and the file written are shown to carry the
    // same number.
    EXPECT_EQ(sent[0].record().addat, std::stoull(nightly.substr(0, 20)));
    EXPECT_STREQ(sent[0].record().rename, "disk.iso");  // the library completes the name

    std::string everything;  // all output, to be searched for the passwords
    Outcome alice = run_tool({"list", "--login", "alice", "--type", "1", "--json"});
    ASSERT_EQ(alice.status, 0) << alice.err;
    std::vector<json> mine = json_lines(alice.out);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["task_name"], "nightly");
    EXPECT_EQ(mine[0]["file"], nightly);
    EXPECT_EQ(mine[0]["src_user"], "anon");
    EXPECT_EQ(mine[0]["comment"], "a & b");
    EXPECT_EQ(mine[0]["execat"], "02:30");
    EXPECT_EQ(mine[1]["task_name"], "photos");
    EXPECT_EQ(mine[1]["dl_type"], 1);
    for (const auto &j : mine) {
        EXPECT_FALSE(j.contains("src_passwd"));
        EXPECT_FALSE(j.contains("dst_passwd"));
    }

    Outcome all = run_tool({"list", "--all", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<json> every = json_lines(all.out);
    ASSERT_EQ(every.size(), 3u);
    EXPECT_EQ(every[2]["login_id"], "bob");
    Outcome bobs = run_tool({"list", "--all", "--login", "bob", "--json"});
    EXPECT_EQ(json_lines(bobs.out).size(), 1u);
    // With --json an empty list prints nothing at all, not an empty array, since each task is an
    // object on a line of its own.
    EXPECT_TRUE(run_tool({"list", "--login", "alice", "--type", "0", "--json"}).out.empty());

    Outcome table = run_tool({"list", "--login", "alice", "--type", "1"});
    std::vector<std::string> rows = lines_of(table.out);
    // Four lines are the header, alice's two tasks and the total. The assertion guards the
    // indexing of rows below.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], "2 tasks");
    EXPECT_EQ(rows[0].substr(0, 4), "NAME");
    for (const char *column : {"FILE", "OWNER", "TYPE", "STATUS", "SOURCE", "DESTINATION", "SIZE"})
        EXPECT_NE(rows[0].find(column), std::string::npos) << column;
    EXPECT_NE(rows[1].find(nightly), std::string::npos);

    Outcome shown = run_tool({"show", nightly, "--login", "alice", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    json one = json::parse(shown.out);
    EXPECT_EQ(one["task_name"], "nightly");
    EXPECT_EQ(one["verdict"], 0);
    Outcome details = run_tool({"show", nightly, "--login", "alice"});
    // The readable form says that a password is set without showing it; the JSON form leaves the
    // password fields out, as checked above.
    EXPECT_TRUE(std::regex_search(details.out, std::regex("\nsource password +set\n")))
        << details.out;
    EXPECT_TRUE(std::regex_search(details.out, std::regex("\nowner check +passed"))) << details.out;
    EXPECT_TRUE(result_files().empty());  // the owner check's verdict is cleared away

    // Standard error is joined in as well as standard output, so a password that got into a
    // message would be found too.
    for (const Outcome &o : {alice, all, bobs, table, shown, details}) everything += o.out + o.err;
    EXPECT_EQ(everything.find(src_pw), std::string::npos);
    EXPECT_EQ(everything.find(dst_pw), std::string::npos);
}

TEST_F(TaskroverCli, TasksAddedAtTheSameMomentGetFilesOfTheirOwn) {
    CommandPipe daemon;
    const int kAdders = 8;
    std::vector<std::unique_ptr<ToolRun>> runs;
    // The first loop starts each adder before the second one waits for any, so their runs overlap
    // and they compete for time stamps, which are what the file names are made of.
    for (int i = 0; i < kAdders; ++i)
        runs.push_back(std::make_unique<ToolRun>(
            std::vector<std::string>{"add", "--login", "alice", "--name",
                                     "task " + std::to_string(i), "--src", "/mnt/HD_a4/f", "--dst",
                                     "/mnt/HD_a4/dl"}));
    std::set<std::string> files, names;
    for (auto &r : runs)
        [&] {
            // The body is a lambda because a failed ASSERT returns from the enclosing function.
            // Here it leaves just this turn, and the remaining adders are still waited for.
            Outcome o = r->finish();
            ASSERT_EQ(o.status, 0) << o.err;
            files.insert(lines_of(o.out).at(0));
        }();
    EXPECT_EQ(files.size(), size_t(kAdders));
    EXPECT_EQ(task_files(kStore).size(), size_t(kAdders));
    // Distinct file names alone would not show that a file was overwritten. Reading the names back
    // does: 8 files with 8 different task names mean that each adder's task survived.
    for (const auto &f : files) names.insert(load(f).task_name);
    EXPECT_EQ(names.size(), size_t(kAdders));
    EXPECT_EQ(daemon.drain().size(), size_t(kAdders));
}

TEST_F(TaskroverCli, TheFiftiethTaskIsTheLastTheStoreTakes) {
    CommandPipe daemon;
    mkdir_p(kStore, 0700);
    // The files are empty, yet they count, because the limit goes by the number of task files. 49
    // of them and one real add make 50, and the add after that is refused.
    for (int i = 0; i < 49; ++i) write_file(kStore + "old" + std::to_string(i) + ".xml", "");
    add("alice", "fiftieth");
    EXPECT_EQ(daemon.drain().size(), 1u);
    Outcome o =
        run_tool({"add", "--login", "alice", "--name", "one more", "--src", "/x", "--dst", "/y"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "taskrover: the store holds 50 task files already; no more than 50 are taken\n");
    EXPECT_EQ(task_files(kStore).size(), 50u);  // nothing written
    EXPECT_TRUE(daemon.drain().empty());
}

TEST_F(TaskroverCli, StartStopAndRemoveSendTheirCommandsAndMarkTheFile) {
    CommandPipe daemon;
    std::string file = add("alice", "nightly");
    daemon.drain();
    // The commands act on the same file one after the other, so their order is part of the test.
    // remove has to come last, as a removed task can no longer be started or stopped.
    struct Case {
        const char *command;
        int code;
        int status_after;
    } cases[] = {{"start", 5, 0}, {"stop", 4, 6}, {"remove", 2, 5}};
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.command);
            Outcome o = run_tool({c.command, file, "--login", "alice"});
            EXPECT_EQ(o.status, 0) << c.command << ": " << o.err;
            EXPECT_EQ(o.out, std::string("sent ") + c.command + " for " + file + " (nightly)\n");
            std::vector<Message> sent = daemon.drain();
            ASSERT_EQ(sent.size(), 1u) << c.command;
            EXPECT_EQ(sent[0].code, c.code);
            EXPECT_EQ(sent[0].payload, kStore + file);
            EXPECT_EQ(load(file).status, c.status_after) << c.command;
        }();
    // A removed task is left out of its owner's list but stays in the store.
    EXPECT_TRUE(run_tool({"list", "--login", "alice", "--json"}).out.empty());
    EXPECT_EQ(json_lines(run_tool({"list", "--all", "--json"}).out).at(0)["status"], 5);
}

TEST_F(TaskroverCli, RenewWritesTheChangesAndSendsTheTaskAgain) {
    CommandPipe daemon;
    std::string file = add("alice", "nightly", {"--comment", "old"});
    // Here only so that the rename at the end has another task's name to collide with.
    std::string weekly = add("alice", "weekly");
    daemon.drain();
    const std::string pw = "renewed-Pw-99";
    // --folder and a source ending in a slash are changed together; an FTP folder whose URL lacks
    // the slash would be refused. The new password comes through the environment, as it does for
    // add.
    Outcome o =
        run_tool({"renew", file, "--login", "alice", "--name", "nightly 2", "--comment", "new",
                  "--folder", "--src", "ftp://127.0.0.1/pub/nightly/", "--src-user", "carol"},
                 {{"TASKROVER_SRC_PASSWORD", pw}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find(pw), std::string::npos);
    sched_task_cfg stored = load(file);
    EXPECT_STREQ(stored.task_name, "nightly 2");
    EXPECT_STREQ(stored.comment, "new");
    EXPECT_STREQ(stored.src_user, "carol");
    EXPECT_STREQ(stored.src_passwd, pw.c_str());
    EXPECT_EQ(stored.dl_type, 1);
    std::vector<Message> sent = daemon.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 1);
    EXPECT_STREQ(sent[0].record().task_name, "nightly 2");
    // The stamp sent is the one in the stored record, so the daemon's copy and the file still
    // refer to the same task after the change.
    EXPECT_EQ(sent[0].record().addat, stored.addat);

    // Keeping its own name is fine; taking another task's is not.
    EXPECT_EQ(run_tool({"renew", file, "--login", "alice", "--name", "nightly 2"}).status, 0);
    Outcome clash = run_tool({"renew", file, "--login", "alice", "--name", "weekly"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err, "taskrover: task name weekly is in use by alice's task " + weekly + "\n");
    // The refused rename must leave the file as it was, so the name from the earlier renew is
    // still there.
    EXPECT_STREQ(load(file).task_name, "nightly 2");
}

TEST_F(TaskroverCli, CheckNameTellsFreeFromTaken) {
    CommandPipe daemon;
    std::string films = add("bob", "films");
    Outcome free_name = run_tool({"check-name", "music"});
    EXPECT_EQ(free_name.status, 0);
    EXPECT_EQ(free_name.out, "free\n");
    Outcome taken = run_tool({"check-name", "films"});
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.err, "taskrover: task name films is in use by task " + films + " of bob\n");
    // --current gives the name a task has now, and a task does not stand in the way of its own
    // name.
    EXPECT_EQ(run_tool({"check-name", "films", "--current", "films"}).status, 0);
}

TEST_F(TaskroverCli, RefusalsNameWhatWasWrongOnOneLine) {
    {
        // Adding needs a reader on the pipe, but the cases below include runs without one. The
        // inner scope takes the pipe away again once the one task is stored.
        CommandPipe daemon;
        add("alice", "nightly");
    }
    std::string file = task_files(kStore).at(0);
    struct Case {
        std::vector<std::string> args;
        // 1 is for a well-formed command that the state of the store, the task or the pipe rules
        // out; 2 is for a command line that is wrong in itself.
        int status;
        std::string message;  // the start of the one line on stderr
        // Whether the scheduler's pipe exists during the run. It is false in just the two cases
        // that expect the message about the missing pipe.
        bool with_pipe;
    } cases[] = {
        {{"stop", file, "--login", "bob"}, 1, "not the owner of this task", true},
        {{"show", file, "--login", "bob"}, 1, "not the owner of this task", true},
        {{"start", "00000000001700000000.xml", "--login", "alice"},
         1,
         "no task file 00000000001700000000.xml in /mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER,
         true},
        {{"stop", file, "--login", "alice"},
         1,
         "the scheduler pipe " TASKROVER_COMMAND_PIPE " is missing",
         false},
        {{"add", "--login", "alice", "--name", "nightly", "--src", "/x", "--dst", "/y"},
         1,
         "task name nightly is in use by alice's task " + file,
         true},
        {{"add", "--login", "alice", "--name", "other", "--src", "/x", "--dst", "/y"},
         1,
         "the scheduler pipe " TASKROVER_COMMAND_PIPE " is missing",
         false},
        {{"remove", "../schedcfgs/" + file, "--login", "alice"}, 2, "not a task file name", true},
        {{"add", "--login", "alice", "--name", std::string(256, 'n'), "--src", "/x", "--dst", "/y"},
         2,
         "--name is longer than 255 bytes",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "/x", "--dst", "/y", "--execat",
          std::string(16, '1')},
         2,
         "--execat is longer than 15 bytes",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "/x"},
         2,
         "add: --dst is required",
         true},
        {{"stop", file}, 2, "stop: --login is required", true},
        {{"renew", file, "--login", "alice", "--file", "--folder"},
         2,
         "renew: --folder cannot be used with --file",
         true},
        {{"list"}, 2, "--login is required unless --all is given", true},
        {{"listen", "--count", "-1"}, 2, "--count must not be negative", true},
        {{"test", "/x", "--timeout", "-1"},
         2,
         "--timeout must be from 0 to 31536000 seconds",
         true},
        {{"test", "/x", "--timeout", "1e30"},
         2,
         "--timeout must be from 0 to 31536000 seconds",
         true},
        {{"test", "/x", "--timeout", "inf"},
         2,
         "--timeout must be from 0 to 31536000 seconds",
         true},
        {{"test", "/x", "--timeout", "nan"},
         2,
         "--timeout must be from 0 to 31536000 seconds",
         true},
        {{"frobnicate"}, 2, "unknown subcommand \"frobnicate\"", true},
        {{}, 2, "no subcommand given", true},
        {{"--store", "/mnt/none", "list", "--all", "--bogus"},
         2,
         "list: unknown option --bogus",
         true},
        {{"--bogus", "list", "--all"}, 2, "unknown option --bogus (see taskrover --help)", true},
        {{"list", "--type", "abc"},
         2,
         "list: --type: not a valid value: abc (see taskrover list --help)",
         true},
        {{"list", "--all", "--store"}, 2, "list: --store needs a value", true},
        {{"add", "--login", "alice", "--name", "x", "--src", "", "--dst", "/y"},
         2,
         "--src must not be empty",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "/x", "--dst", ""},
         2,
         "--dst must not be empty",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "not a url at all", "--dst", "/y"},
         2,
         "--src: a local source is an absolute path (beginning with '/')",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "htp://typo/file", "--dst", "/y"},
         2,
         "--src: unknown kind of source \"htp\"",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "ftp://u:pw@host/f", "--dst", "/y"},
         2,
         "--src: the URL holds a user name or password; give the user with --src-user",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "/x", "--dst", "dl"},
         2,
         "--dst must be an absolute path",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "/x", "--dst", "/y", "--charset",
          "NO-SUCH-SET"},
         2,
         "--charset: unknown character set NO-SUCH-SET",
         true},
        {{"add", "--login", "alice", "--name", "two\nlines", "--src", "/x", "--dst", "/y"},
         2,
         "the task name holds a control character",
         true},
        {{"add", "--login", "alice", "--name", "x", "--src", "ftp://h/dir", "--dst", "/y",
          "--folder"},
         2,
         "--src: an FTP folder is written with a final '/'",
         true},
        {{"show", "no such task", "--login", "alice"},
         1,
         "no task file and no task of alice named no such task",
         true},
    };
    for (const Case &c : cases) {
        // Made anew in each turn and destroyed at its end, so a case with a pipe leaves none
        // behind for a case without, and messages of one case cannot be counted in the next.
        std::unique_ptr<CommandPipe> daemon;
        if (c.with_pipe) daemon = std::make_unique<CommandPipe>();
        Outcome o = run_tool(c.args);
        std::string what =
            c.args.empty() ? "(nothing)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(o.status, c.status) << what << ": " << o.err;
        // Compares the beginning only, since some messages go on with a hint such as where to find
        // the help. The line count below makes sure that nothing but that one line was printed.
        EXPECT_EQ(o.err.rfind("taskrover: " + c.message, 0), 0u) << what << ": " << o.err;
        EXPECT_EQ(lines_of(o.err).size(), 1u) << what << ": " << o.err;
        EXPECT_EQ(o.out, "") << what;
        if (daemon) {
            EXPECT_TRUE(daemon->drain().empty()) << what;
        }
        EXPECT_EQ(load(file).status, 0) << what;  // nothing was marked
        EXPECT_EQ(task_files(kStore).size(), 1u) << what;
    }

    // A disk that is not set up for tasks: what is missing, and what to do.
    clear_tree("/mnt");
    // The second argument leaves out the folder .systemfile, which the message expected below
    // names as missing.
    make_disk('a', false);
    {
        CommandPipe daemon;
        Outcome bare =
            run_tool({"add", "--login", "alice", "--name", "n", "--src", "/x", "--dst", "/y"});
        EXPECT_EQ(bare.status, 1);
        EXPECT_EQ(bare.err,
                  "taskrover: cannot create the configuration folder " + kStore +
                      ": /mnt/HD_a4/.systemfile/ is missing (the disk is not set up for tasks: "
                      "create it, or use --store DIR)\n");
    }

    // Without a disk the tool says so; with --store it uses the folder given.
    clear_tree("/mnt");
    Outcome no_disk = run_tool({"list", "--login", "alice"});
    EXPECT_EQ(no_disk.status, 1);
    EXPECT_EQ(no_disk.err.rfind("taskrover: no data disk", 0), 0u) << no_disk.err;
    mkdir_p("/mnt/elsewhere");
    CommandPipe daemon;
    Outcome stored = run_tool({"--store", "/mnt/elsewhere", "add", "--login", "alice", "--name",
                               "n", "--src", "/x", "--dst", "/y"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_TRUE(exists("/mnt/elsewhere/" + lines_of(stored.out).at(0)));
}

TEST_F(TaskroverCli, TestReportsLocalSourcesAndLeavesNoResultFile) {
    // 1234 bytes divided by 1024 is about 1.205, which is shown as 1.2 KiB beside the exact count.
    write_file("/mnt/HD_a4/report.pdf", std::string(1234, 'r'));
    mkdir_p("/mnt/HD_a4/photos");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"test", "/mnt/HD_a4/report.pdf"}, 0, "reachable, 1.2 KiB (1234 bytes)\n"},
        {{"test", "/mnt/HD_a4/photos", "--folder"}, 0, "reachable, a folder\n"},
        {{"test", "/mnt/HD_a4/photos"},
         1,
         "not reachable: it is a folder, not a file (test folders with --folder)\n"},
        {{"test", "/mnt/HD_a4/report.pdf", "--folder"},
         1,
         "not reachable: it is a file, not a folder\n"},
        {{"test", "/mnt/HD_a4/missing", "--id", "mine"},
         1,
         "not reachable: No such file or directory (errno 2, ENOENT)\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run_tool(c.args);
        EXPECT_EQ(o.status, c.status) << c.args[1] << ": " << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[1];
        EXPECT_EQ(o.err, "") << c.args[1];  // no spinner when not on a terminal
        // Checked in each case, so the result file has to be cleared away after a failed test and
        // after one with an --id of its own, not just after success.
        EXPECT_TRUE(result_files().empty()) << c.args[1];
    }
    Outcome bad_id = run_tool({"test", "/mnt/HD_a4/report.pdf", "--id", "a/b"});
    EXPECT_EQ(bad_id.status, 2);
    EXPECT_EQ(bad_id.err, "taskrover: --id must not contain '/'\n");
}

TEST_F(TaskroverCli, TestReachesAnHttpFileOnLoopbackWithItsSize) {
    mkdir_p("/tmp/www");
    // 4096 + 17 is 4113 bytes, about 4.016 KiB, shown as 4.0 KiB. The odd size makes the exact
    // byte count worth checking next to the rounded one.
    write_file("/tmp/www/disk.iso", std::string(4096 + 17, 'd'));
    pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        std::string script = source_path("tests/probe/servers/http_server.py");
        // Port 0 lets the kernel choose a free port, so parallel runs do not collide; the port in
        // use is read back from the port file below.
        execl("/usr/bin/python3", "python3", script.c_str(), "--root", "/tmp/www", "--port", "0",
              "--port-file", "/tmp/www.port", "--lifetime", "120", (char *)nullptr);
        // Reached only if execl failed. _exit skips the exit handlers and buffered output that the
        // child inherited from the test program.
        _exit(127);
    }
    for (int waited = 0; !exists("/tmp/www.port"); ++waited) {
        int status;
        // waitpid with WNOHANG gives 0 while the child is running. If the server has ended
        // already, this fails at once instead of using up the full 60 seconds.
        ASSERT_EQ(waitpid(server, &status, WNOHANG), 0) << "the HTTP server did not start";
        ASSERT_LT(waited, 60 * 1000 / kLittleMs) << "the HTTP server gave no port within 60 s";
        sleep_a_little();
    }
    std::string base = "http://127.0.0.1:" + lines_of(read_file("/tmp/www.port")).at(0);
    Outcome found = run_tool({"test", base + "/disk.iso"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "reachable, 4.0 KiB (4113 bytes)\n");
    // An unreachable source is a result and not an error of the tool: the reason goes to standard
    // output with status 1.
    Outcome missing = run_tool({"test", base + "/nothing.iso"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "not reachable: HTTP 404\n");
    kill(server, SIGTERM);
    // Collects the ended server so that it does not stay behind as a zombie.
    waitpid(server, nullptr, 0);
}

// Every process's arguments, as `ps` shows them to any user.
std::string all_command_lines() {
    // Reads /proc directly, joining the arguments of the processes it can open. Within one process
    // the kernel separates arguments by zero bytes, so a search in the result finds text inside a
    // single argument but not text that spans two.
    std::string all;
    DIR *proc = opendir("/proc");
    while (struct dirent *e = readdir(proc)) {
        // In /proc the directories whose names begin with a digit are the processes; the other
        // entries are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string text;
        int fd =
            open(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        // A process may end between the directory read and this open, so a failure means nothing
        // to look at and not an error.
        if (fd < 0) continue;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        close(fd);
        all += text + "\n";
    }
    closedir(proc);
    return all;
}

// Ends every process whose arguments hold text (what a failed test left).
void kill_processes_naming(const std::string &text) {
    // Kills by text and not by ancestry, so pass something as specific as a URL with its port. A
    // process whose arguments merely mention the text is killed as well.
    DIR *proc = opendir("/proc");
    while (struct dirent *e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        int fd =
            open(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[4096];
        // One read, so the match is looked for in the first 4096 bytes of the arguments.
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        if (n > 0 && std::string(buf, size_t(n)).find(text) != std::string::npos)
            kill(std::atoi(e->d_name), SIGKILL);
    }
    closedir(proc);
}

TEST_F(TaskroverCli, ThePasswordOfARunningTestIsInNoProcessArguments) {
    // A server that takes the connection and never answers keeps the test
    // (and the program it runs) alive while the process list is read.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    // The port was left at 0 for bind, so the kernel picked one. getsockname gives it back in
    // network byte order, and ntohs turns it round for the URL.
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/slow.iso";

    const std::string pw = "argv-Pw-5d0c1";
    ToolRun run({"test", url, "--user", "carol", "--timeout", "0"},
                {{"TASKROVER_SRC_PASSWORD", pw}});
    struct pollfd incoming = {listener, POLLIN, 0};
    // An incoming connection proves that the program fetching the URL is already running, so the
    // process list read next includes it.
    ASSERT_EQ(poll(&incoming, 1, 60 * 1000), 1) << "the test never connected";
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);

    std::string own_args;
    {
        // A control for the searches that follow: the tool's own arguments must be readable and
        // hold the URL. Without that, not finding the password could simply mean that nothing had
        // been read.
        int fd = open(("/proc/" + std::to_string(run.pid()) + "/cmdline").c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        own_args.assign(buf, size_t(n > 0 ? n : 0));
        close(fd);
    }
    EXPECT_NE(own_args.find(url), std::string::npos);  // the running tool itself
    EXPECT_EQ(own_args.find(pw), std::string::npos);
    EXPECT_EQ(all_command_lines().find(pw), std::string::npos);

    // Interrupted, the tool ends the test and everything it started.
    kill(run.pid(), SIGTERM);
    Outcome o = run.finish();
    EXPECT_EQ(o.status, 143);  // 128 + SIGTERM, as the shell reports a signal
    EXPECT_EQ(o.err, "taskrover: test interrupted (SIGTERM)\n");
    // The URL serves as the mark of whatever the test started; once the tool has ended, no process
    // may still carry it in its arguments.
    EXPECT_EQ(all_command_lines().find(url), std::string::npos);
    EXPECT_EQ((o.out + o.err).find(pw), std::string::npos);
    EXPECT_TRUE(result_files().empty());
    close(connection);
    close(listener);
}

TEST_F(TaskroverCli, APasswordTypedAtThePromptIsNotEchoed) {
    // The test holds the master side and so plays the user's keyboard and screen, while the tool
    // gets the other side as its terminal. O_NOCTTY keeps the test program from taking it as its
    // own controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Comes after grantpt and unlockpt, because Linux refuses to open the terminal side while it
    // is locked.
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    CommandPipe daemon;
    const std::string pw = "typed-Pw-3e8";
    ToolRun run({"add", "--login", "alice", "--name", "n", "--src", "ftp://127.0.0.1/f", "--dst",
                 "/d", "--src-user", "carol"},
                {}, terminal);
    // The tool has its own copy by now. Giving up this one means that the terminal side closes
    // when the tool ends.
    close(terminal);
    // Typing has to wait for the prompt. Characters sent while the terminal still echoes would
    // appear on the screen, and the check below would fail for a reason that is not the tool's.
    ASSERT_TRUE(run.wait_for_stderr("Password for source user carol: "));
    ASSERT_EQ(write(master, (pw + "\n").data(), pw.size() + 1), ssize_t(pw.size() + 1));
    Outcome o = run.finish();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_STREQ(load(lines_of(o.out).at(0)).src_passwd, pw.c_str());
    std::string screen;
    // What the terminal wrote back is read after the tool has ended. Without O_NONBLOCK the loop
    // could wait for more output that nobody will write.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[256];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) screen.append(buf, size_t(n));
    EXPECT_EQ(screen.find(pw), std::string::npos) << "echoed: " << screen;
    EXPECT_EQ((o.out + o.err).find(pw), std::string::npos);
    close(master);
}

TEST_F(TaskroverCli, ListenPrintsWhatTheLibrarySends) {
    // No CommandPipe here, since listen makes the pipe itself. The count of 2 matches the one add
    // and the one stop sent below, after which the program ends by itself.
    ToolRun listener({"listen", "--json", "--count", "2"});
    // The commands below would be refused without a pipe, so they wait until listen says that it
    // is reading.
    ASSERT_TRUE(listener.wait_for_stderr("listening on " + kPipe));
    const std::string pw = "listen-Pw-77";
    std::string file = add("alice", "nightly", {}, {{"TASKROVER_SRC_PASSWORD", pw}});
    ASSERT_EQ(run_tool({"stop", file, "--login", "alice"}).status, 0);
    Outcome o = listener.finish();
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<json> seen = json_lines(o.out);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["command"], "add");
    EXPECT_EQ(seen[0]["task_name"], "nightly");
    EXPECT_EQ(seen[1]["command"], "stop");
    EXPECT_EQ(seen[1]["path"], kStore + file);
    // The record sent for the add carries the password to the scheduler, so listen has received it
    // and must hold it back from what it prints.
    EXPECT_EQ(o.out.find(pw), std::string::npos);
    EXPECT_EQ(exists(kPipe), false);  // it removes the pipe it made
}

// --count 0 is no limit; a hang-up ends it as cleanly as SIGTERM does.
TEST_F(TaskroverCli, ListenWithCountZeroRunsUntilHangUp) {
    ToolRun listener({"listen", "--count", "0"});
    ASSERT_TRUE(listener.wait_for_stderr("listening on " + kPipe));
    add("alice", "nightly");
    add("alice", "weekly");
    // The signal goes out only after the second task has been printed. An earlier hang-up could
    // end the program with one line or none, and the count of 2 lines below would fail.
    ASSERT_TRUE(listener.wait_for_stdout("task_name=\"weekly\""));
    kill(listener.pid(), SIGHUP);
    Outcome o = listener.finish();
    ASSERT_EQ(o.status, 0) << o.err;
    // Compared whole: a hang-up is a normal end here, so no message about an interruption may
    // follow the opening line.
    EXPECT_EQ(o.err, "taskrover: listening on " + kPipe + "\n");
    EXPECT_EQ(lines_of(o.out).size(), 2u) << o.out;
    EXPECT_EQ(exists(kPipe), false);
}

TEST_F(TaskroverCli, EverySubcommandHasHelp) {
    for (const char *sub : {"list", "show", "add", "start", "stop", "remove", "renew", "test",
                            "check-name", "listen"}) {
        Outcome o = run_tool({sub, "--help"});
        // Asked-for help is a success: status 0 and text on standard output, unlike the usage
        // errors, which go to standard error with status 2.
        EXPECT_EQ(o.status, 0) << sub;
        EXPECT_NE(o.out.find(std::string("Usage: taskrover ") + sub), std::string::npos)
            << sub << o.out;
    }
    Outcome top = run_tool({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("check-name"), std::string::npos);
}

}  // namespace

namespace {

// ------------------------------------------------------------ several adders, killed adders

TEST_F(TaskroverCli, ConcurrentAddsOfOneNameMakeOneTask) {
    CommandPipe daemon;
    const int kTrials = 3, kAdders = 8;
    for (int trial = 0; trial < kTrials; ++trial) {
        std::string name = "dup " + std::to_string(trial);
        std::vector<std::unique_ptr<ToolRun>> runs;
        for (int i = 0; i < kAdders; ++i)
            runs.push_back(std::make_unique<ToolRun>(
                std::vector<std::string>{"add", "--login", "alice", "--name", name, "--src",
                                         "/mnt/HD_a4/f", "--dst", "/mnt/HD_a4/dl"}));
        int added = 0;
        // Which adder wins is left open. One must succeed, and each of the others must fail
        // because the name is in use; any other failure, such as a collision of files, is not
        // accepted.
        for (auto &r : runs) {
            Outcome o = r->finish();
            if (o.status == 0) {
                ++added;
            } else {
                EXPECT_EQ(o.status, 1);
                EXPECT_EQ(
                    o.err.rfind("taskrover: task name " + name + " is in use by alice's task ", 0),
                    0u)
                    << o.err;
            }
        }
        EXPECT_EQ(added, 1) << name;
    }
    // A multiset keeps repeated names, so a name stored twice shows up as a count of 2. A set
    // would hide just the fault this test is after.
    std::multiset<std::string> names;
    for (const auto &f : task_files(kStore)) names.insert(load(f).task_name);
    EXPECT_EQ(names.size(), size_t(kTrials));
    for (const auto &n : names) EXPECT_EQ(names.count(n), 1u) << n;
    EXPECT_EQ(daemon.drain().size(), size_t(kTrials));
}

TEST_F(TaskroverCli, AnAddWaitsForTheAddLockAndAnInterruptThereWritesNothing) {
    CommandPipe daemon;
    mkdir_p(kStore, 0700);
    // The tool has to use the same file name for this to hold it up. A flock lock belongs to the
    // opened file, so the tool's own open of it conflicts with this one. The name does not make it
    // a task file, as the empty list further down confirms.
    int lock = open((kStore + ".taskrover-add.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // another adder, in the middle of its add
    std::vector<std::string> args = {"add",   "--login", "alice", "--name", "n",
                                     "--src", "/x",      "--dst", "/y"};
    {
        ToolRun waiting(args);
        // Gives the tool time to get as far as the lock before the signal comes.
        sleep_a_little();
        kill(waiting.pid(), SIGTERM);
        Outcome o = waiting.finish();
        EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
        EXPECT_EQ(o.out, "");
    }
    ToolRun run(args);
    // Long enough for an adder that ignored the lock to have written its file and sent its
    // command, which the two checks below would then notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(task_files(kStore).empty());  // nothing written while the lock is held
    EXPECT_TRUE(daemon.drain().empty());
    flock(lock, LOCK_UN);
    Outcome o = run.finish();
    EXPECT_EQ(o.status, 0) << o.err;
    // Two adders were started and one file exists: it belongs to the second, since the interrupted
    // one wrote nothing.
    EXPECT_EQ(task_files(kStore).size(), 1u);
    close(lock);
}

TEST_F(TaskroverCli, KilledAddsLeaveNoEmptyTaskFile) {
    CommandPipe daemon;
    const int kKills = 20;
    for (int i = 0; i < kKills; ++i) {
        ToolRun run({"add", "--login", "alice", "--name", "k" + std::to_string(i), "--src",
                     "/mnt/HD_a4/f", "--dst", "/mnt/HD_a4/dl"});
        // The pause runs from 0 to 4500 microseconds in steps of 500, twice over the 20 turns, so
        // that the kill strikes at different points of an add.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 10)));
        // SIGKILL cannot be caught, so no clean-up of the tool can help; the file has to be
        // complete from the moment it appears under its name. The exit status is not checked,
        // because an add may already have finished when the signal arrives.
        kill(run.pid(), SIGKILL);
        run.finish();
        // At every moment a file of the store is a whole task: no empty claim.
        for (const auto &f : task_files(kStore)) {
            EXPECT_GT(read_file(kStore + f).size(), 0u) << f;
            EXPECT_FALSE(is_zero_record(load(f))) << f;
        }
    }
}

TEST_F(TaskroverCli, AnAddInterruptedBeforeItsCommandWentOutTakesItsFileBack) {
    // A daemon that stopped reading: the pipe is full, so the add command
    // waits while its task file is already written.
    auto daemon = std::make_unique<CommandPipe>();
    // A second write end, non-blocking, so that the loop below ends with a failed write when the
    // pipe has no room for another block instead of hanging the test.
    int filler = open(kPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    ToolRun run({"add", "--login", "alice", "--name", "late", "--src", "/mnt/HD_a4/f", "--dst",
                 "/mnt/HD_a4/dl"});
    // The file appearing in the store marks the moment the test needs: the task is written and its
    // command is not yet sent.
    for (int i = 0; i < 500 && task_files(kStore).empty(); ++i) sleep_a_little();
    ASSERT_EQ(task_files(kStore).size(), 1u) << "the add never wrote its file";
    kill(run.pid(), SIGTERM);
    // The daemon goes away too: the waiting send gives up at once.
    close(filler);
    // Destroying the daemon closes the read end and removes the pipe, which is why it is held by a
    // pointer here and not as a plain local object.
    daemon.reset();
    if (!ends_within(run.pid(), 20)) {
        // A tool that is still waiting would keep finish() waiting as well, so it is killed first
        // and the failure is recorded.
        kill(run.pid(), SIGKILL);
        ADD_FAILURE() << "the interrupted add still waited for the pipe";
    }
    Outcome o = run.finish();
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(task_files(kStore).empty());
}

TEST_F(TaskroverCli, ACommandNoSchedulerReadsIsReportedAsSuch) {
    // The pipe exists, but no daemon has it open.
    mkdir_p(TASKROVER_SCRATCH_FOLDER, 0755);
    // Made by hand, because a CommandPipe would hold the read end open and so count as a reader.
    ASSERT_EQ(mkfifo(kPipe.c_str(), 0600), 0);
    std::string file;
    mkdir_p(kStore, 0700);
    sched_task_cfg t = sample_task(1700000000000ULL, "alice");
    // The library writes new tasks into the folder named by this global, so it has to be set
    // before the create call. The task is made through the library because the tool's own add is
    // refused when nobody reads the pipe.
    std::strcpy(sched_task_cfg_dir, kStore.c_str());
    ASSERT_EQ(sched_xml_create_task_cfg(t), 0);
    file = "00000001700000000000.xml";
    Outcome started = run_tool({"start", file, "--login", "alice"});
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.err, "taskrover: no scheduler is reading " + kPipe +
                               "; the start command was not sent (for " + file + ")\n");
    EXPECT_EQ(started.out, "");
    // Stop and remove have marked the file by then, and say so.
    for (const char *marked : {"stopped", "removed"}) {
        Outcome o = run_tool(
            {marked == std::string("stopped") ? "stop" : "remove", file, "--login", "alice"});
        // Status 6 tells a command that was half carried out, with the file marked and the
        // scheduler not told, from one that did nothing, like the start above with status 1.
        EXPECT_EQ(o.status, 6) << marked;
        EXPECT_EQ(o.err, std::string("taskrover: marked ") + marked + " in " + file +
                             "; no scheduler was reading " + kPipe + ", so it was not told\n");
        EXPECT_EQ(o.out, "");
    }
    Outcome added =
        run_tool({"add", "--login", "alice", "--name", "n", "--src", "/x", "--dst", "/y"});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err,
              "taskrover: no scheduler is reading " + kPipe + "; the add command was not sent\n");
    EXPECT_EQ(task_files(kStore).size(), 1u);  // the unsent task's file is gone again
}

// ------------------------------------------------------------ the store's truth

TEST_F(TaskroverCli, AStoreThatCannotBeReadIsNeverShownAsEmpty) {
    if (tr_test::under_valgrind())
        GTEST_SKIP() << "the tool runs as another user here, which valgrind cannot follow; "
                        "this runs natively, under ASan and on armhf and i686";
    CommandPipe daemon;
    std::string file = add("alice", "nightly");
    chmod(kStore.c_str(), 0700);  // root's; the tool runs as nobody
    // An ordinary file, for the case where --store names something that is not a folder.
    write_file("/mnt/HD_a4/plain", "");
    constexpr uid_t kNobody = 65534;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"check-name", "nightly"}, "permission denied: cannot read the task folder " + kStore},
        {{"list", "--all"}, "permission denied: cannot read the task folder " + kStore},
        {{"show", file, "--login", "alice"},
         "permission denied: cannot read the task folder " + kStore},
        {{"prune", "--all"}, "permission denied: cannot read the task folder " + kStore},
        {{"--store", "/mnt/none", "list", "--all"}, "no such folder: /mnt/none/"},
        {{"--store", "/mnt/HD_a4/plain", "check-name", "x"}, "not a folder: /mnt/HD_a4/plain"},
    };
    // And an SMB test needs root for its mount.
    Outcome smb = ToolRun({"test", "//127.0.0.1/share/f"}, {}, -1, kNobody).finish();
    // Status 4 is given when the test lacks something it needs, here the rights to mount; the next
    // test expects it also when wget cannot be found.
    EXPECT_EQ(smb.status, 4);
    EXPECT_EQ(smb.err, "taskrover: an SMB test mounts the share, which needs root\n");
    for (const Case &c : cases) {
        Outcome o = ToolRun(c.args, {}, -1, kNobody).finish();
        EXPECT_EQ(o.status, 1) << c.args[0];
        EXPECT_EQ(o.err, "taskrover: " + c.message + "\n") << c.args[0];
        EXPECT_EQ(o.out, "") << c.args[0];
    }
}

// ------------------------------------------------------------ test's reasons

TEST_F(TaskroverCli, TestRefusesWhatCannotWorkWithItsOwnExitStatus) {
    struct Case {
        std::vector<std::string> args;
        // 2 stands for a wrong use of user names and passwords, 3 for a source that cannot be
        // tested in the form it is written, and 4 for a missing requirement. add refuses sources
        // of an unknown kind with 2, so scripts cannot carry the meaning over from one command to
        // the other.
        int status;
        std::string message;
        std::map<std::string, std::string> env;
    } cases[] = {
        {{"test", "ftp://user:pw@127.0.0.1/f"}, 2, "the URL holds a user name or password", {}},
        {{"test", "ftp://127.0.0.1/pub", "--folder"},
         3,
         "an FTP folder is written with a final '/' (ftp://127.0.0.1/pub/)",
         {}},
        {{"test", "ftp://127.0.0.1/pub/"},
         3,
         "an FTP file is written without a final '/' (use --folder for a folder)",
         {}},
        {{"test", "http://127.0.0.1/x", "--folder"},
         3,
         "HTTP sources can only be files, not folders",
         {}},
        {{"test", "//fileserver"},
         3,
         "an SMB source is written //host/share or //host/share/path",
         {}},
        {{"test", "htp://typo/file"}, 3, "unknown kind of source \"htp\"", {}},
        {{"test", "relative/path"},
         3,
         "a local source is an absolute path (beginning with '/')",
         {}},
        {{"test", "http://127.0.0.1/x"},
         4,
         "the test needs wget, and there is none on PATH",
         {{"PATH", "/nonexistent"}}},
        {{"test", "/mnt/HD_a4/x", "--user", "carol"},
         2,
         "--src-user carol needs a password: set TASKROVER_SRC_PASSWORD, use --password-stdin, or run on a terminal to be asked",
         {}},
    };
    for (const Case &c : cases) {
        Outcome o = run_tool(c.args, c.env);
        EXPECT_EQ(o.status, c.status) << c.args[1];
        EXPECT_EQ(o.err.rfind("taskrover: " + c.message, 0), 0u) << o.err;
        EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST_F(TaskroverCli, TestEndsWithTheSignalsStatusAndAKilledToolLeavesNoWget) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    // With a query in the URL the test gives wget no time-out of its own,
    // so only the tool's clean-up can end it within the bound below.
    std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/hang.iso?part=1";
    // Returns once the program behind the test has connected, so the signal that follows hits a
    // fetch in progress. It uses an expectation because a lambda that returns a value cannot use
    // ASSERT.
    auto wait_for_connection = [&] {
        struct pollfd incoming = {listener, POLLIN, 0};
        EXPECT_EQ(poll(&incoming, 1, 60 * 1000), 1) << "the test never connected";
        return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        ToolRun run({"test", url, "--timeout", "0"});
        int connection = wait_for_connection();
        kill(run.pid(), sig);
        // Nothing of the test outlives the tool, also when it could not
        // clean up itself (SIGKILL): the helper's parent-death signal does.
        bool gone = false;
        // Processes end a little after the signal, so the list is read repeatedly and not just
        // once. The killed tool itself has not been collected yet, but a zombie's argument list
        // reads as empty, so it does not count as still running.
        for (int i = 0; i < 500 && !gone; ++i) {
            gone = all_command_lines().find(url) == std::string::npos;
            if (!gone) sleep_a_little();
        }
        EXPECT_TRUE(gone) << "a program of the test still runs after signal " << sig;
        // The same URL is used for each signal, so a program left over from this turn would make
        // the next turn fail too.
        if (!gone) kill_processes_naming(url);
        Outcome o = run.finish(10 * 1000);
        // For example 130 for SIGINT (2), 143 for SIGTERM (15), 129 for SIGHUP (1) and 137 for
        // SIGKILL (9).
        EXPECT_EQ(o.status, 128 + sig);
        close(connection);
    }
    close(listener);
}

// ------------------------------------------------------------ the lifecycle

TEST_F(TaskroverCli, RemovedTasksAreRefusedAndPrunedAndTasksGoByTheirNames) {
    CommandPipe daemon;
    std::string a = add("alice", "nightly");
    std::string b = add("alice", "weekly");
    std::string c = add("bob", "films");
    // By task name, several at once.
    Outcome stopped = run_tool({"stop", "nightly", b, "--login", "alice"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "sent stop for " + a + " (nightly)\nsent stop for " + b + " (weekly)\n");
    EXPECT_EQ(run_tool({"stop", "films", "--login", "alice"}).err,
              "taskrover: no task file and no task of alice named films\n");
    ASSERT_EQ(run_tool({"remove", "nightly", "--login", "alice"}).status, 0);
    ASSERT_EQ(run_tool({"remove", c, "--login", "bob"}).status, 0);
    // Empties the pipe, so that the check after the refused commands shows that those sent
    // nothing.
    daemon.drain();
    for (const char *command : {"start", "stop"}) {
        Outcome o = run_tool({command, a, "--login", "alice"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "taskrover: task " + a + " is removed; it cannot be " +
                             (std::string(command) == "start" ? "started" : "stopped") +
                             " again (taskrover prune deletes removed tasks)\n");
    }
    EXPECT_EQ(run_tool({"renew", a, "--login", "alice", "--comment", "x"}).status, 1);
    EXPECT_TRUE(daemon.drain().empty());

    Outcome dry = run_tool({"prune", "--login", "alice", "--dry-run"});
    EXPECT_EQ(dry.out, "would delete " + a + " (nightly, alice)\nwould delete 1 removed task\n");
    // A dry run reports without deleting: alice's two tasks and bob's one are still there, the
    // removed ones included.
    EXPECT_EQ(task_files(kStore).size(), 3u);
    Outcome pruned = run_tool({"prune", "--login", "alice", "--json"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(json_lines(pruned.out).at(0)["file"], a);
    EXPECT_FALSE(exists(kStore + a));
    EXPECT_TRUE(exists(kStore + c));  // bob's stays
    EXPECT_EQ(run_tool({"prune", "--all"}).out,
              "deleted " + c + " (films, bob)\ndeleted 1 removed task\n");
    EXPECT_EQ(run_tool({"check-name", "nightly"}).out, "free\n");  // the name is free again

    // One name twice for one login (written by another program): ambiguous.
    sched_task_cfg twin = load(b);
    // The stamp decides the file name, so one more gives a second file with the same task name and
    // owner. The library writes it without the check that makes the tool's add refuse a name in
    // use.
    twin.addat += 1;
    std::strcpy(sched_task_cfg_dir, kStore.c_str());
    ASSERT_EQ(sched_xml_create_task_cfg(twin), 0);
    Outcome ambiguous = run_tool({"show", "weekly", "--login", "alice"});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_EQ(ambiguous.err.rfind("taskrover: the task name weekly is shared by 2 tasks of alice",
                                  0),
              0u)
        << ambiguous.err;
}

TEST_F(TaskroverCli, TheFullStoreSaysHowManyAreRemoved) {
    CommandPipe daemon;
    mkdir_p(kStore, 0700);
    std::strcpy(sched_task_cfg_dir, kStore.c_str());
    for (int i = 0; i < 50; ++i) {
        // Stamps that differ by one give 50 different files. The first three get status 5, which
        // marks a removed task, and they are the 3 that the message counts.
        sched_task_cfg t = sample_task(1700000000000ULL + i, "alice");
        std::snprintf(t.task_name, sizeof t.task_name, "t%d", i);
        t.status = i < 3 ? 5 : 0;
        ASSERT_EQ(sched_xml_create_task_cfg(t), 0);
    }
    Outcome o =
        run_tool({"add", "--login", "alice", "--name", "more", "--src", "/x", "--dst", "/y"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "taskrover: the store holds 50 task files already; no more than 50 are taken "
              "(3 of them are removed tasks: taskrover prune deletes them)\n");
}

// ------------------------------------------------------------ output

TEST_F(TaskroverCli, OutputEscapesControlsAndCountsColumnsOnTheScreen) {
    CommandPipe daemon;
    mkdir_p(kStore, 0700);
    std::strcpy(sched_task_cfg_dir, kStore.c_str());
    // Names written by another program: a C0 escape, a C1 control, a byte
    // that is no UTF-8, and wide characters.
    // "x" is split off to end the escape; the parentheses say the join is meant.
    const char *names[] = {"a\x1b[31mred",
                           ("c1\xc2\x9b"
                            "x"),
                           "bad\xff", "\xe6\x97\xa5\xe6\x9c\xac"};
    for (int i = 0; i < 4; ++i) {
        sched_task_cfg t = sample_task(1700000000000ULL + i, "alice");
        std::strcpy(t.task_name, names[i]);
        // A size of 1 tests the singular "1 byte", and 5 * 1024 * 1024 bytes come out as exactly
        // 5.0 MiB.
        t.size = i == 0 ? 1 : 5 * 1024 * 1024;
        ASSERT_EQ(sched_xml_create_task_cfg(t), 0);
    }
    Outcome o = run_tool({"list", "--all"});
    ASSERT_EQ(o.status, 0) << o.err;
    // unsigned char keeps bytes from 0x80 up from turning negative and passing as controls. Those
    // bytes are allowed, as the wide name needs them, except 0xff, which does not occur in UTF-8.
    for (unsigned char ch : o.out) {
        EXPECT_FALSE((ch < 0x20 && ch != '\n') || ch == 0x7f || ch == 0xff) << int(ch);
    }
    EXPECT_EQ(o.out.find("\xc2\x9b"), std::string::npos);
    // The escape byte appears as the four visible characters \x1B, so the terminal prints the rest
    // of the sequence as text instead of changing colour.
    EXPECT_NE(o.out.find("a\\x1B[31mred"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("c1\\xC2\\x9Bx"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("bad\\xFF"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("1 byte "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("5.0 MiB"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("0%"), std::string::npos) << o.out;
    // Columns line up on the screen: the wide name takes 4 columns for its
    // 6 bytes, so the FILE column starts at the same column on every line.
    std::vector<std::string> rows = lines_of(o.out);
    ASSERT_EQ(rows.size(), 6u);  // the header, four tasks, the total
    size_t header_at = rows[0].find("FILE");
    // These 19 digits begin all four file names, which differ in the digit after them. Row 4 is
    // the fourth task, the one with the wide name, as row 0 is the header.
    size_t wide_at = rows[4].find("0000000170000000000");
    EXPECT_EQ(wide_at, header_at + 2) << o.out;  // 2 bytes more than columns

    Outcome shown = run_tool({"show", "00000001700000000000.xml", "--login", "alice"});
    // The stamp counts milliseconds since 1970, and 1700000000000 is a whole number of seconds,
    // hence .000. The rest is matched by shape, since the local time and its offset depend on the
    // time zone.
    EXPECT_TRUE(std::regex_search(
        shown.out,
        std::regex(
            "\nadded at +20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.000[+-][0-9]{2}:[0-9]{2}\n")))
        << shown.out;
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("\nstatus +status 3\n"))) << shown.out;
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("\nkind +file\n"))) << shown.out;
    json j = json::parse(
        run_tool({"show", "00000001700000000000.xml", "--login", "alice", "--json"}).out);
    EXPECT_EQ(j["size"], 1);
    EXPECT_EQ(j["kind"], "file");
}

TEST_F(TaskroverCli, ShowTellsTheRenameTheSchedulerGets) {
    CommandPipe daemon;
    std::string file = add("alice", "nightly", {"--rename", "disk"});
    Outcome o = run_tool({"show", file, "--login", "alice"});
    // The file keeps the rename as typed, disk, while the record sent has the extension of the
    // source nightly.iso added. show prints both, so the user can see the name the download will
    // get.
    EXPECT_TRUE(std::regex_search(o.out, std::regex("\nrename +disk \\(sent as disk\\.iso\\)\n")))
        << o.out;
    json j = json::parse(run_tool({"show", "nightly", "--login", "alice", "--json"}).out);
    EXPECT_EQ(j["rename_sent"], "disk.iso");
    // Comparing with a std::string compares the characters; two char arrays would be compared by
    // address.
    EXPECT_EQ(daemon.drain().at(0).record().rename, std::string("disk.iso"));
}

TEST_F(TaskroverCli, ScriptsGetJsonAndAPasswordFromStandardInput) {
    CommandPipe daemon;
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    // The password is short enough to wait in the pipe's buffer before the tool starts. The 11
    // bytes are its 10 characters and a line feed, and the stored password below lacks the line
    // feed.
    ASSERT_EQ(write(in[1], "stdin-Pw-1\n", 11), 11);
    // Closed before the tool starts, so that it meets the end of its input after the one line.
    close(in[1]);
    Outcome added = ToolRun({"add", "--login", "alice", "--name", "n", "--src", "ftp://127.0.0.1/f",
                             "--dst", "/d", "--src-user", "carol", "--password-stdin", "--json"},
                            {}, in[0])
                        .finish();
    close(in[0]);
    ASSERT_EQ(added.status, 0) << added.err;
    json j = json::parse(added.out);
    EXPECT_EQ(j["task_name"], "n");
    EXPECT_STREQ(load(j["file"].get<std::string>()).src_passwd, "stdin-Pw-1");
    EXPECT_EQ(json::parse(run_tool({"check-name", "n", "--json"}).out)["free"], false);
    EXPECT_EQ(json::parse(run_tool({"stop", "n", "--login", "alice", "--json"}).out)["command"],
              "stop");
    Outcome version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("taskrover ", 0), 0u);
}

TEST_F(TaskroverCli, EndOfInputAtThePromptAborts) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    // The source exists and could be reached, so the failure below comes from the missing password
    // alone.
    write_file("/mnt/HD_a4/f", "x");
    ToolRun run({"test", "/mnt/HD_a4/f", "--user", "carol"}, {}, terminal);
    close(terminal);
    ASSERT_TRUE(run.wait_for_stderr("Password for source user carol: "));
    // The terminal turns this byte on an empty line into an end of input: the tool's read returns
    // nothing, which is different from an empty password ended by Enter.
    ASSERT_EQ(write(master, "\x04", 1), 1);  // Ctrl-D on an empty line
    Outcome o = run.finish();
    EXPECT_EQ(o.status, 1);
    // No Enter was typed, so the tool itself ends the prompt's line before its message; otherwise
    // the two would run together.
    EXPECT_EQ(o.err,
              "Password for source user carol: \ntaskrover: no password given (end of input at "
              "the prompt)\n");
    EXPECT_EQ(o.out, "");
    close(master);
}

}  // namespace
