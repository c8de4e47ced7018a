// SPDX-License-Identifier: MIT
// The reason beside a test verdict, through the public interface: left by
// the test child in a file of its own name form, mode 0600, before the
// verdict; read only where the library would have made it; removed with the
// verdict; never holding a credential, also where wget echoes one.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "loopback_servers.h"
#include "taskrover.h"
#include "test_outcome.h"

namespace {

const char *const kScratch = TASKROVER_SCRATCH_FOLDER;

std::string reason_path(const std::string &id) { return TASKROVER_REASON_PREFIX + id; }

using tr_test::reason_of;

// The verdict of the test of source under id, whose verdict and reason stay.
test_result run_test(const char *id, const char *source, int dl_type, const char *user = nullptr,
                     const char *password = nullptr) {
    return tr_test::run_source_test(id, source, dl_type, user, password, true).verdict;
}

class ReasonFileTest : public tr_test::SandboxTest {};

TEST_F(ReasonFileTest, LiesBesideTheVerdictAndGoesWithIt) {
    test_result verdict = run_test("42", "/mnt/none.iso", 0);
    EXPECT_EQ(verdict.result, -1);
    EXPECT_EQ(reason_of("42"), "No such file or directory (errno 2, ENOENT)");
    struct stat st;
    ASSERT_EQ(lstat(reason_path("42").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    // A name that no result file's can be, whatever its id.
    EXPECT_NE(reason_path("42").rfind(TASKROVER_RESULT_PREFIX, 0), 0u);

    EXPECT_EQ(remove_result("42"), 0);
    EXPECT_EQ(tr_test::list_dir(kScratch), std::vector<std::string>{});
    EXPECT_EQ(reason_of("42"), "(none)");
}

TEST_F(ReasonFileTest, AVerdictWithoutAReasonTakesAnEarlierOneAway) {
    tr_test::write_file("/mnt/f.iso", "12345");
    run_test("k", "/mnt/none.iso", 0);
    ASSERT_NE(reason_of("k"), "(none)");
    test_result reached = run_test("k", "/mnt/f.iso", 0);  // no remove_result in between
    EXPECT_EQ(reached.result, 0);
    EXPECT_EQ(reason_of("k"), "(none)");

    run_test("k", "/mnt", 0);
    EXPECT_EQ(reason_of("k"), TASKROVER_REASON_IS_A_FOLDER);
    ASSERT_EQ(set_test_result("k", test_result{-1, -1}), 0);
    EXPECT_EQ(reason_of("k"), "(none)");
    EXPECT_EQ(remove_result("k"), 0);
    EXPECT_EQ(tr_test::list_dir(kScratch), std::vector<std::string>{});
}

// In a scratch folder open to all, whatever others put at a reason's name
// is no reason.
TEST_F(ReasonFileTest, OnlyAReasonTheLibraryWouldMakeIsRead) {
    tr_test::mkdir_p(kScratch);
    ASSERT_EQ(chmod(kScratch, 01777), 0);
    tr_test::write_file("/tmp/roots-words", "root's own file");
    struct Case {
        const char *name;
        std::function<bool(const std::string &path)> plant;
    } cases[] = {
        {"another user's file",
         [](const std::string &path) {
             return tr_test::run_in_child([&] {
                        if (!tr_test::become_other_user()) return 1;
                        tr_test::write_file(path, "PLANTED");
                        return 0;
                    }) == 0;
         }},
        {"a link to root's file",
         [](const std::string &path) { return symlink("/tmp/roots-words", path.c_str()) == 0; }},
        {"a second name of root's file",
         [](const std::string &path) { return link("/tmp/roots-words", path.c_str()) == 0; }},
        {"a FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0644) == 0; }},
        {"a folder", [](const std::string &path) { return mkdir(path.c_str(), 0755) == 0; }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "planted" + std::to_string(++n);
        ASSERT_TRUE(c.plant(reason_path(id)));
        EXPECT_EQ(reason_of(id.c_str()), "(none)");
    }
}

// wget echoes a URL it cannot use, credentials and all ("http://bob:pw@...:
// Bad port number."), and a server may echo what it was sent: no reason
// shows a password or the credentials of a URL, in any form.
TEST_F(ReasonFileTest, NeverHoldsACredential) {
    if (!tr_test::real_wget_installed()) GTEST_SKIP() << "wget is not installed";
    tr_test::mkdir_p("/tmp/www");
    tr_test::write_sized_file("/tmp/www/f.iso", 10);
    tr_test::LoopbackServer http("http_server.py",
                                 {"--root", "/tmp/www", "--user", "alice", "--password", "right"});
    TR_REQUIRE_SERVER(http);
    tr_test::mkdir_p("/tmp/ftp/pub");
    tr_test::LoopbackServer ftp("ftp_server.py",
                                {"--root", "/tmp/ftp", "--user", "alice", "--password", "right"});
    TR_REQUIRE_SERVER(ftp);
    const std::string ftp_host = "127.0.0.1:" + std::to_string(ftp.port());
    struct Case {
        const char *name;
        std::string source;
        int dl_type;
        const char *user;
        const char *password;
        std::string reason;  // a part of it
    } cases[] = {
        {"HTTP URL with credentials and a bad port", "http://bob:Secr3t-Pw@127.0.0.1:99999/f.iso",
         0, nullptr, nullptr, "Bad port number"},
        {"FTP URL with encoded credentials and a bad port",
         "ftp://bob:Secr%33t-Pw@127.0.0.1:99999/pub/", 1, nullptr, nullptr, "Bad port number"},
        {"FTP URL with credentials", "ftp://bob:Secr3t-Pw@" + ftp_host + "/pub/", 1, nullptr,
         nullptr, ""},
        {"FTP wrong password", "ftp://" + ftp_host + "/pub/", 1, "alice", "Secr3t-Pw",
         "login incorrect"},
        {"HTTP wrong password", http.url("http", "/f.iso"), 0, "alice", "Secr3t-Pw", "HTTP 401"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test_result verdict = run_test("c", c.source.c_str(), c.dl_type, c.user, c.password);
        EXPECT_EQ(verdict.result, -1);
        std::string reason = reason_of("c");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(strcasestr(reason.c_str(), "Secr3t"), nullptr) << reason;
        EXPECT_EQ(strcasestr(reason.c_str(), "Secr%33t"), nullptr) << reason;
        EXPECT_EQ(reason.find("bob"), std::string::npos) << reason;
        EXPECT_EQ(remove_result("c"), 0);
    }
}

}  // namespace
