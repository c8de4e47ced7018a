// SPDX-License-Identifier: MIT
// The reasons of failed source tests: what wget's lines say, words that
// never reach a reason raw or with a credential in them, and an SMB refusal
// that says what the mount's errno was, directly and through the test
// helper. This program
// links the library statically, so the helper it starts is
// tests/taskrover/taskrover-probe, built with the CIFS stand-in.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cifs_stand_in.h"
#include "fixtures.h"
#include "probe/probe_dispatcher.h"
#include "probe/probe_reason.h"
#include "probe/smb_probe.h"
#include "probe/wget_reason.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using taskrover::reason_in_words;
using taskrover::reason_text;

TEST(ReasonWords, AreEscapedBoundedAndHoldNoSecret) {
    struct Case {
        const char *name;
        std::string line;
        std::vector<std::string> secrets;
        std::string words;
    } cases[] = {
        {"plain words",
         "Error in server response. Closing.",
         {},
         "Error in server response. Closing."},
        {"a terminal's controls", "bad \x1b[2J\r\x07 reply", {}, "bad \\x1b[2J\\x0d\\x07 reply"},
        {"a backslash", "a\\x41", {}, "a\\\\x41"},
        {"bytes above ASCII", "M\xc3\xa4rz failed", {}, "M\\xc3\\xa4rz failed"},
        {"a password",
         "ftp://bob:pw-1@h/: Bad port number.",
         {"bob:pw-1", "bob", "pw-1"},
         "ftp://***@h/: Bad port number."},
        {"a password in capitals", "PASS %C3%A4X failed", {"%c3%a4x"}, "PASS *** failed"},
        {"a long line",
         std::string(500, 'e'),
         {},
         std::string(taskrover::kMaxReasonWords - 3, 'e') + "..."},
        {"a long line of escapes",
         std::string(100, '\x01'),
         {},
         [] {
             std::string out;
             for (size_t i = 0; i < (taskrover::kMaxReasonWords - 3) / 4; ++i) out += "\\x01";
             return out + "...";
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        taskrover::ProbeReason reason = reason_in_words(c.line, c.secrets);
        EXPECT_EQ(reason_text(reason), c.words);
        EXPECT_LE(reason_text(reason).size(), taskrover::kMaxReasonWords);
    }
}

// What wget 1.21 prints (in the C locale) and the reason it gives: the last
// HTTP status counts, the lines that repeat the request are names, not
// findings, and words stand only where no fixed reason does.
TEST(WgetReasons, FromWhatWgetPrinted) {
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::string reason;
    } cases[] = {
        {"authentication, then a missing file",
         {"HTTP request sent, awaiting response... 401 Unauthorized",
          "Authentication selected: Basic realm=\"x\"",
          "HTTP request sent, awaiting response... 404 Not Found",
          "Remote file does not exist -- broken link!!!"},
         "HTTP 404"},
        {"a time-out after the request",
         {"HTTP request sent, awaiting response... Read error (Connection timed out) in headers.",
          "Giving up."},
         TASKROVER_REASON_TIME_OUT},
        {"a refused connection",
         {"Connecting to 127.0.0.1:1... failed: Connection refused."},
         "connection refused"},
        {"a name without an address",
         {"Resolving h (h)... failed: Name or service not known.",
          "wget: unable to resolve host address 'h'"},
         "name not resolved"},
        {"echoes of the request",
         {"--2026-12-25 10:00:00--  ftp://h/Connection refused/Login incorrect/",
          "           => '.listing'", "Logging in as Login incorrect ... Logged in!"},
         ""},
        {"words where no fixed reason stands",
         {"Connecting to 127.0.0.1:5555... connected.", "Error in server response. Closing.",
          "Giving up."},
         "Error in server response. Closing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        taskrover::WgetReasonReader reader(taskrover::reason_secrets("ftp://h/", nullptr));
        for (const std::string &line : c.lines) reader.read(line.c_str());
        EXPECT_EQ(reason_text(reader.reason()), c.reason);
    }
}

class SmbReasonTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        cifs_stand_in::reset();
        tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
        tr_test::mkdir_p("/mnt/music/album");
        tr_test::write_file("/mnt/music/song.mp3", std::string(5000, 'm'));
        symlink("song.mp3", "/mnt/music/latest");
        cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");
    }
};

struct SmbCase {
    const char *name;
    const char *path;
    int dl_type;
    const char *password;
    std::string reason;  // empty: reached
};

const SmbCase kSmbCases[] = {
    {"file", "//10.0.0.5/music/song.mp3", 0, "se,cret", ""},
    {"wrong password", "//10.0.0.5/music/song.mp3", 0, "secret",
     "login incorrect or access refused (SMB mount: errno 13, EACCES)"},
    {"missing share", "//10.0.0.5/video/song.mp3", 0, "se,cret",
     "no such share (SMB mount: errno 2, ENOENT)"},
    {"host name without an address", "//nameless/music/song.mp3", 0, "se,cret",
     "name not resolved"},
    {"missing target", "//10.0.0.5/music/nothing", 0, "se,cret",
     "No such file or directory (errno 2, ENOENT)"},
    {"folder as a file", "//10.0.0.5/music/album", 0, "se,cret", TASKROVER_REASON_IS_A_FOLDER},
    {"file as a folder", "//10.0.0.5/music/song.mp3", 1, "se,cret", "it is a file, not a folder"},
    {"final link", "//10.0.0.5/music/latest", 0, "se,cret",
     "it is a symbolic link, which is not followed"},
    {"above the share", "//10.0.0.5/music/../music/song.mp3", 0, "se,cret",
     "the path leads outside the share"},
};

TEST_F(SmbReasonTest, RefusalsSayWhy) {
    tr_test::ScriptedTools tools;
    tools.add_recording("nmblookup", "name_query failed to find name nameless\n");
    for (const SmbCase &c : kSmbCases) {
        SCOPED_TRACE(c.name);
        taskrover::ProbeOutcome outcome =
            taskrover::probe_smb("r", c.path, c.dl_type, "bob", c.password);
        EXPECT_EQ(outcome.verdict.result, c.reason.empty() ? 0 : -1);
        EXPECT_EQ(reason_text(outcome.reason), c.reason);
        EXPECT_EQ(reason_text(outcome.reason).find("se,cret"), std::string::npos);
    }
}

// Through sched_test_download: the helper leaves the reason beside the
// verdict, and remove_result takes both away.
TEST_F(SmbReasonTest, TheHelperLeavesTheReasonBesideTheVerdict) {
    tr_test::ScriptedTools tools;
    tools.add_recording("nmblookup", "name_query failed to find name nameless\n");
    for (const SmbCase &c : kSmbCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(taskrover::start_test("t", c.path, c.dl_type, "bob", c.password, nullptr), 0);
        int status = 0;
        ASSERT_GT(waitpid(-1, &status, 0), 0);
        test_result verdict{-2, -2};
        ASSERT_EQ(get_test_result("t", &verdict), 0);
        EXPECT_EQ(verdict.result, c.reason.empty() ? 0 : -1);
        std::unique_ptr<char, decltype(&free)> reason(get_test_reason("t"), &free);
        EXPECT_EQ(reason ? std::string(reason.get()) : "", c.reason);
        EXPECT_EQ(remove_result("t"), 0);
        EXPECT_EQ(tr_test::list_dir(TASKROVER_SCRATCH_FOLDER), std::vector<std::string>{});
    }
}

}  // namespace
