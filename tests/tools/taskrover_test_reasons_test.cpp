// SPDX-License-Identifier: MIT
// taskrover test as a user runs it, against real servers on loopback: why a
// source is not reachable, a time-out's exit status of its own, the refusal
// of a user who may not write the scratch folder, and reasons that no other
// user can plant.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "../probe/loopback_servers.h"
#include "fixtures.h"
#include "taskrover.h"
#include "tool_process.h"

namespace {

using nlohmann::json;
using namespace tr_test;

// Spelled out as /tmp/taskrover in the refusal text that one test below expects, so a change to
// the macro must be carried into that string as well.
const char *const kScratch = TASKROVER_SCRATCH_FOLDER;

class TaskroverTestReasons : public SandboxTest {
protected:
    // Names in the scratch folder that a test leaves for its id: the verdict
    // and the reason beside it.
    static std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        // rfind with position 0 can only match at the very start, so this is a prefix test: a name
        // that merely contains sched_reason further on is not counted. The callers compare the
        // result with an empty list, so a failure prints the names left behind.
        for (const auto &name : list_dir(kScratch))
            if (name.rfind("sched_result", 0) == 0 || name.rfind("sched_reason", 0) == 0)
                out.push_back(name);
        return out;
    }

    static json only_json_line(const Outcome &o) {
        // A nonfatal check: with extra lines the parse below still runs on the whole output. The
        // final false turns parse exceptions off, so malformed text comes back as a discarded
        // value instead of throwing from here.
        EXPECT_EQ(lines_of(o.out).size(), 1u) << o.out;
        return json::parse(o.out, nullptr, false);
    }
};

// A listener on 127.0.0.1 that takes connections and never answers.
class SilentServer {
public:
    // No accept() is ever called. The kernel completes the handshake for connections waiting in
    // the backlog, so a client connects, sends its request and then waits for bytes that never
    // come. If a step fails, port_ stays 0, which the test checks before it builds a URL.
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is left at 0, so bind lets the kernel choose a free port; getsockname then
        // writes the chosen one back into addr.
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Each row runs the same command twice, as text and with --json, so both forms must agree on the
// exit status and the reason.
TEST_F(TaskroverTestReasons, SaysWhyASourceIsNotReachable) {
    if (!real_wget_installed()) GTEST_SKIP() << "wget is not installed";
    mkdir_p("/tmp/www");
    // The size is chosen to show rounding: 5000 / 1024 is 4.88, printed as 4.9 KiB with the exact
    // count in brackets. The 17 bytes of f.txt stay below one KiB and are printed as a plain
    // count.
    write_sized_file("/tmp/www/disk.iso", 5000);
    mkdir_p("/tmp/ftp/pub/sub");
    write_sized_file("/tmp/ftp/pub/f.txt", 17);
    LoopbackServer http("http_server.py",
                        {"--root", "/tmp/www", "--user", "alice", "--password", "s3cret"});
    TR_REQUIRE_SERVER(http);
    LoopbackServer ftp("ftp_server.py",
                       {"--root", "/tmp/ftp", "--user", "alice", "--password", "s3cret"});
    TR_REQUIRE_SERVER(ftp);
    // The password reaches the tool through its environment, while the user name is an argument;
    // the wrong-password rows differ from the right ones only in this map.
    const std::map<std::string, std::string> right = {{"TASKROVER_SRC_PASSWORD", "s3cret"}};
    const std::map<std::string, std::string> wrong = {{"TASKROVER_SRC_PASSWORD", "not-it"}};
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/a.iso";

    // A row with status 0 is judged by out, and its reason stays empty. For other rows out is
    // ignored, and the expected line is built from reason: "HTTP 404" becomes "not reachable: HTTP
    // 404".
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string reason;  // empty for a source that is reached
        std::string out;
    } cases[] = {
        {"HTTP file",
         {http.url("http", "/disk.iso"), "--user", "alice"},
         right,
         0,
         "",
         "reachable, 4.9 KiB (5000 bytes)\n"},
        {"HTTP file missing",
         {http.url("http", "/none.iso"), "--user", "alice"},
         right,
         1,
         "HTTP 404",
         ""},
        {"HTTP wrong password",
         {http.url("http", "/disk.iso"), "--user", "alice"},
         wrong,
         1,
         "HTTP 401",
         ""},
        {"nothing listens", {refused}, {}, 1, "connection refused", ""},
        {"host name without an address",
         {"http://no-such-host.invalid/a.iso"},
         {},
         1,
         "name not resolved",
         ""},
        {"FTP wrong password",
         {ftp.url("ftp", "/pub/"), "--folder", "--user", "alice"},
         wrong,
         1,
         "login incorrect",
         ""},
        {"FTP folder missing",
         {ftp.url("ftp", "/nodir/"), "--folder"},
         {},
         1,
         "no such folder",
         ""},
        {"FTP file missing", {ftp.url("ftp", "/pub/none.txt")}, {}, 1, "no such file", ""},
        {"FTP folder asked for as a file",
         {ftp.url("ftp", "/pub/sub")},
         {},
         1,
         "it is a folder, not a file (test folders with --folder)",
         ""},
        {"FTP file", {ftp.url("ftp", "/pub/f.txt")}, {}, 0, "", "reachable, 17 bytes\n"},
        {"local path missing",
         {"/mnt/none.iso"},
         {},
         1,
         "No such file or directory (errno 2, ENOENT)",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"test"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome text = run_tool(args, c.env);
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_EQ(text.out, c.status == 0 ? c.out : "not reachable: " + c.reason + "\n");
        EXPECT_EQ(text.err, "");
        // Checked after each run, not once at the end, so that the trace names the row whose
        // verdict or reason file stayed behind.
        EXPECT_EQ(leftovers(), std::vector<std::string>{});

        args.push_back("--json");
        Outcome as_json = run_tool(args, c.env);
        EXPECT_EQ(as_json.status, c.status) << as_json.err;
        json j = only_json_line(as_json);
        EXPECT_EQ(j["reachable"], c.status == 0) << as_json.out;
        // A reached source must give a JSON null here; an empty string would fail the comparison.
        EXPECT_EQ(j["reason"], c.reason.empty() ? json(nullptr) : json(c.reason)) << as_json.out;
        // False for failures too: a refused connection or a 404 is an answer, and exits with 1
        // rather than the 7 of a time-out.
        EXPECT_EQ(j["timeout"], false) << as_json.out;
        if (c.status != 0) {
            EXPECT_EQ(j["size"], json(nullptr)) << as_json.out;
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

TEST_F(TaskroverTestReasons, ATimeOutHasAnExitStatusOfItsOwn) {
    if (!real_wget_installed()) GTEST_SKIP() << "wget is not installed";
    SilentServer silent;
    // Fatal, because with port 0 the runs below would not be talking to the silent listener.
    ASSERT_GT(silent.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(silent.port());

    // wget's own time-out (9 s for a URL without a query).
    Outcome own = run_tool({"test", base + "/slow.iso", "--json"});
    EXPECT_EQ(own.status, 7) << own.err;
    json j = only_json_line(own);
    EXPECT_EQ(j["reachable"], false);
    EXPECT_EQ(j["reason"], TASKROVER_REASON_TIME_OUT);
    EXPECT_EQ(j["timeout"], true);
    EXPECT_EQ(j["size"], json(nullptr));

    // The tool's --timeout: with a query wget waits without a limit.
    const std::string waiting = base + "/slow.iso?part=1";
    // The limit of 1 second also pins the singular "second" in the message. The wording differs
    // from the reason for wget's own time-out, but the exit status 7 and the timeout flag are the
    // same for both.
    Outcome text = run_tool({"test", waiting, "--timeout", "1"});
    EXPECT_EQ(text.status, 7) << text.err;
    EXPECT_EQ(text.out, "not reachable: no verdict within 1 second (--timeout)\n");
    Outcome as_json = run_tool({"test", waiting, "--timeout", "1", "--json"});
    EXPECT_EQ(as_json.status, 7) << as_json.err;
    j = only_json_line(as_json);
    EXPECT_EQ(j["reachable"], false);
    EXPECT_EQ(j["reason"], "no verdict within 1 second (--timeout)");
    EXPECT_EQ(j["timeout"], true);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(TaskroverTestReasons, AUserWhoCannotWriteRootsScratchFolderIsToldWhy) {
    if (under_valgrind())
        GTEST_SKIP() << "the tool runs as another user here, which valgrind cannot follow; "
                        "this runs natively, under ASan and on armhf and i686";
    mkdir_p(kScratch);
    // Others may enter and list the folder but not create files in it. chmod sets the mode
    // exactly, whatever the umask, and the expected message quotes it as 755.
    ASSERT_EQ(chmod(kScratch, 0755), 0);
    // The source exists, so the refusal with status 4 is about the scratch folder and not about a
    // missing file, which would give 1.
    write_file("/tmp/readable.txt", "r");
    Outcome o = ToolRun({"test", "/tmp/readable.txt"}, {}, -1, kOtherUser).finish();
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err,
              "taskrover: cannot write /tmp/taskrover (root's, mode 755): run the test as root\n");
    EXPECT_EQ(o.out, "");
    // The refusal must come without a partial verdict or reason file left in the folder.
    EXPECT_EQ(list_dir(kScratch), std::vector<std::string>{});
}

// In a scratch folder open to all, another user makes the reason's name
// first: the test of that id leaves no reason there and reads none, and the
// planted words are never shown.
TEST_F(TaskroverTestReasons, AReasonPlantedByAnotherUserIsNeverShown) {
    if (under_valgrind())
        GTEST_SKIP() << "the tool runs as another user here, which valgrind cannot follow; "
                        "this runs natively, under ASan and on armhf and i686";
    mkdir_p(kScratch);
    // The sticky bit lets every user create names here but keeps one ordinary user from deleting
    // or renaming another's file, so the planted file stays in the tool's way.
    ASSERT_EQ(chmod(kScratch, 01777), 0);
    // The suffix matches the --id passed below, which makes this the name the tool would use for
    // its own reason.
    const std::string planted = std::string(TASKROVER_REASON_PREFIX) + "mine";
    // Done in a child because dropping root cannot be undone in the test process. The group goes
    // first: after setuid the right to change it is gone. The id is kOtherUser + 1, so the file
    // belongs neither to root nor to the user who runs the tool.
    ASSERT_EQ(run_in_child([&] {
                  if (setgid(kOtherUser + 1) != 0 || setuid(kOtherUser + 1) != 0) return 1;
                  // The bytes after PLANTED are a terminal sequence that clears the screen, so the
                  // words would show up even as an effect on a terminal.
                  write_file(planted, "PLANTED \x1b[2J words");
                  return 0;
              }),
              0);
    for (const char *form : {"text", "json"}) {
        SCOPED_TRACE(form);
        // A missing local path normally comes with its errno text, as in the table of the first
        // test. Here the verdict still arrives with status 1, but the reason is dropped: bare "not
        // reachable" in text, null in JSON.
        std::vector<std::string> args = {"test", "/tmp/none.iso", "--id", "mine"};
        if (std::string(form) == "json") args.push_back("--json");
        Outcome o = ToolRun(args, {}, -1, kOtherUser).finish();
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(o.out.find("PLANTED"), std::string::npos) << o.out;
        if (std::string(form) == "text") {
            EXPECT_EQ(o.out, "not reachable\n");
        } else {
            EXPECT_EQ(only_json_line(o)["reason"], json(nullptr));
        }
        EXPECT_EQ(read_file(planted), "PLANTED \x1b[2J words");  // not touched either
    }
}

}  // namespace
