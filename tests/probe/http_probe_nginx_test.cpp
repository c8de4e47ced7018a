// SPDX-License-Identifier: MIT
// The HTTP source test with the machine's real wget against a real nginx
// (tests/probe/nginx_server.h) on 127.0.0.1 and 127.0.0.2: what a server
// people run answers for files, folders, redirects, refusals and Basic
// authentication.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "loopback_servers.h"
#include "nginx_server.h"
#include "test_outcome.h"

namespace {

// White space at both ends and every character a netrc value must escape.
const char *const kPassword = " se cret#1=\"'\\ ";
// A page with a link makes wget's spider mode confirm it with another line than the one for a
// plain file. The rows take the size from this string, 48 bytes now, so the text can be edited
// freely.
const std::string kPage = "<html><body><a href=\"f.bin\">f</a></body></html>\n";
// At 32 bytes it differs in length from the page above, so the size alone shows which document
// answered.
const std::string kIndex = "<html><body>index</body></html>\n";
// The LL suffix makes the product 64 bits wide. It comes to 5368709120, which is above 4294967296;
// a size kept in 32 bits would wrap to 1073741824 and fail the row.
constexpr long long kBigFile = 5LL * 1024 * 1024 * 1024;

// 127.0.0.1 serves /tmp/www, /private/ behind Basic authentication; it
// redirects within itself and to 127.0.0.2, which serves the same files,
// /private/ behind the same account, and logs the Authorization header of
// every request ("-" for none).
const char kServers[] = R"(
    log_format authorization '$http_authorization';
    server {
        listen 127.0.0.1:@PORT@;
        root /tmp/www;
        location /listed/ { autoindex on; }
        location /private/ {
            auth_basic "taskrover";
            auth_basic_user_file /tmp/nginx/htpasswd;
        }
        location = /forbidden.bin { deny all; }
        location = /moved.bin { return 302 /f.bin; }
        location = /moved-to-missing.bin { return 302 /missing.bin; }
        location = /private/moved.bin { return 302 /private/f.bin; }
        location = /to-other-host.bin { return 302 http://127.0.0.2:@PORT@/f.bin; }
        location = /to-other-host-private.bin {
            return 302 http://127.0.0.2:@PORT@/private/f.bin;
        }
    }
    server {
        listen 127.0.0.2:@PORT@;
        root /tmp/www;
        access_log /tmp/nginx/other-host.log authorization;
        location /private/ {
            auth_basic "taskrover";
            auth_basic_user_file /tmp/nginx/htpasswd;
        }
    }
)";

// One row of a table. A null user or password is passed on as null. A result of 0 comes with the
// size in bytes, or with -1 when the server gave no length; a failed row has -1 in both.
struct Case {
    const char *what, *path, *user, *password;
    int result;
    long long size;
};

// Lays out the files that both nginx servers in kServers deliver. Each test starts its own nginx
// after SetUp, so the files and the account list are in place before the first request.
class HttpNginxTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        // The caller's locale must not change what wget prints.
        setenv("LC_ALL", "C.UTF-8", 1);
        // The folders must exist before the files below are written into them. /tmp/nginx is made
        // here as well because the account list goes there ahead of the server's start.
        for (const char *dir :
             {"/tmp/www/site", "/tmp/www/dir", "/tmp/www/listed", "/tmp/www/private", "/tmp/nginx"})
            tr_test::mkdir_p(dir);
        tr_test::write_sized_file("/tmp/www/f.bin", 5000);
        tr_test::write_file("/tmp/www/empty.bin", "");
        tr_test::write_file("/tmp/www/page.html", kPage);
        tr_test::write_sized_file("/tmp/www/my file.bin", 77);
        tr_test::write_sized_file("/tmp/www/forbidden.bin", 100);
        tr_test::write_file("/tmp/www/site/index.html", kIndex);
        // This folder has no index page and its location has no autoindex, so nginx refuses it
        // with 403. The folder listed holds the same file but has autoindex on.
        tr_test::write_file("/tmp/www/dir/inner.txt", "inner\n");
        tr_test::write_file("/tmp/www/listed/inner.txt", "inner\n");
        tr_test::write_sized_file("/tmp/www/private/f.bin", 5000);
        // Sparse: its length is all that is asked.
        tr_test::write_file("/tmp/www/big.bin", "");
        ASSERT_EQ(::truncate("/tmp/www/big.bin", kBigFile), 0);
        // The {PLAIN} prefix tells nginx that the password follows unhashed. Fields in this file
        // are separated by colons and accounts by line breaks, so kPassword must contain neither.
        // The account bob gives the tests a password that is valid, but for somebody else.
        tr_test::write_file("/tmp/nginx/htpasswd",
                            std::string("alice:{PLAIN}") + kPassword + "\nbob:{PLAIN}other\n");
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    // The rows share one running server and their order does not matter, as none of them changes a
    // file.
    void run_table(const tr_test::NginxServer &server, const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            test_result r = test_http_conn(server.url(c.path).c_str(), c.user, c.password);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
        }
    }
};

TEST_F(HttpNginxTest, FilesFoldersRedirectsAndRefusals) {
    tr_test::NginxServer server(kServers);
    TR_REQUIRE_SERVER(server);
    // nginx redirects a folder named without its slash to the same name with one. So /site ends at
    // index.html with 32 bytes, /dir ends at a 403, and /listed ends at a generated page of
    // unknown length, which still counts as confirmed. /site/ fails although nginx would serve it,
    // because a URL that ends with a slash is turned down before wget runs. An empty file gives
    // size 0, which must stay distinct from the -1 for not known.
    run_table(server,
              {
                  {"file", "/f.bin", nullptr, nullptr, 0, 5000},
                  {"empty file", "/empty.bin", nullptr, nullptr, 0, 0},
                  {"file above 4 GiB", "/big.bin", nullptr, nullptr, 0, kBigFile},
                  {"HTML page", "/page.html", nullptr, nullptr, 0,
                   static_cast<long long>(kPage.size())},
                  {"name with a space", "/my file.bin", nullptr, nullptr, 0, 77},
                  {"query that the file does not use", "/f.bin?x=1", nullptr, nullptr, 0, 5000},
                  {"missing file (404)", "/missing.bin", nullptr, nullptr, -1, -1},
                  {"forbidden file (403)", "/forbidden.bin", nullptr, nullptr, -1, -1},
                  {"folder with an index, followed to it", "/site", nullptr, nullptr, 0,
                   static_cast<long long>(kIndex.size())},
                  {"folder with an index, with a slash", "/site/", nullptr, nullptr, -1, -1},
                  {"folder without an index (403)", "/dir", nullptr, nullptr, -1, -1},
                  // A generated listing comes with no length.
                  {"folder the server lists", "/listed", nullptr, nullptr, 0, -1},
                  {"redirect to another path", "/moved.bin", nullptr, nullptr, 0, 5000},
                  {"redirect to a missing path", "/moved-to-missing.bin", nullptr, nullptr, -1, -1},
                  {"redirect to 127.0.0.2", "/to-other-host.bin", nullptr, nullptr, 0, 5000},
              });
}

TEST_F(HttpNginxTest, BasicAuthentication) {
    tr_test::NginxServer server(kServers);
    TR_REQUIRE_SERVER(server);
    // The row with only the part of kPassword before the hash sign must fail; this shows that the
    // right password row passes on the whole text and not on a shortened one. The location for
    // /private/moved.bin matches exactly and has no auth_basic of its own, so nginx redirects
    // without asking, and the credentials are first needed at /private/f.bin.
    run_table(server,
              {
                  {"right password", "/private/f.bin", "alice", kPassword, 0, 5000},
                  {"wrong password", "/private/f.bin", "alice", "wrong", -1, -1},
                  {"another user's password", "/private/f.bin", "alice", "other", -1, -1},
                  {"no password", "/private/f.bin", "alice", nullptr, -1, -1},
                  {"no credentials", "/private/f.bin", nullptr, nullptr, -1, -1},
                  {"password that a startup line would change", "/private/f.bin", "alice",
                   " se cret", -1, -1},
                  {"redirect to another path on the same host", "/private/moved.bin", "alice",
                   kPassword, 0, 5000},
                  {"credentials for a file that needs none", "/f.bin", "alice", kPassword, 0, 5000},
              });
}

// Through sched_test_download, the test child leaves nginx's status beside
// each failed verdict.
TEST_F(HttpNginxTest, TheStatusIsTheReason) {
    tr_test::NginxServer server(kServers);
    TR_REQUIRE_SERVER(server);
    // One row: the request and the reason expected with it. The text (none) stands for a test that
    // left no reason.
    struct ReasonCase {
        const char *what;
        const char *path;
        const char *user;
        const char *password;
        // A std::string, so that the comparisons with == below compare text and not pointers.
        std::string reason;
    } cases[] = {
        {"missing file", "/missing.bin", nullptr, nullptr, "HTTP 404"},
        {"forbidden file", "/forbidden.bin", nullptr, nullptr, "HTTP 403"},
        {"folder without an index", "/dir", nullptr, nullptr, "HTTP 403"},
        {"redirect to a missing path", "/moved-to-missing.bin", nullptr, nullptr, "HTTP 404"},
        {"wrong password", "/private/f.bin", "alice", "wrong", "HTTP 401"},
        {"no credentials", "/private/f.bin", nullptr, nullptr, "HTTP 401"},
        {"file", "/f.bin", nullptr, nullptr, "(none)"},
    };
    // After a redirect the reason is the status of the last answer: /moved-to-missing.bin first
    // gives 302 and then 404, and the row expects HTTP 404.
    for (const ReasonCase &c : cases) {
        SCOPED_TRACE(c.what);
        tr_test::TestOutcome o =
            tr_test::run_source_test("nginx", server.url(c.path), 0, c.user, c.password);
        EXPECT_EQ(o.reason, c.reason);
        // The expected verdict follows from the reason, so the table needs no column for it:
        // (none) goes with 0, and any HTTP status listed above goes with -1.
        EXPECT_EQ(o.verdict.result, c.reason == "(none)" ? 0 : -1);
    }
}

// The Authorization headers 127.0.0.2 has logged, one per request.
std::vector<std::string> other_host_authorizations() {
    // Lines are kept in the order of the log, oldest first; the caller relies on this when it
    // takes the last one as the latest request.
    std::vector<std::string> lines;
    // No log file gives an empty list, the same as a log without requests, so callers must check
    // for empty themselves.
    if (!tr_test::exists("/tmp/nginx/other-host.log")) return lines;
    std::istringstream log(tr_test::read_file("/tmp/nginx/other-host.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

TEST_F(HttpNginxTest, CredentialsStayWithTheUrlsHost) {
    tr_test::NginxServer server(kServers);
    TR_REQUIRE_SERVER(server);
    // 127.0.0.2 asks for the very account the test has for 127.0.0.1, which
    // redirects there: wget reaches it and sends no credentials.
    test_result r =
        test_http_conn(server.url("/to-other-host-private.bin").c_str(), "alice", kPassword);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.size, -1);
    std::vector<std::string> seen = other_host_authorizations();
    // Without this check the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(seen.empty()) << "the redirect did not reach 127.0.0.2";
    for (const std::string &authorization : seen) EXPECT_EQ(authorization, "-");
    // Asked for directly, 127.0.0.2 gets them.
    r = test_http_conn(server.url("/private/f.bin", "127.0.0.2").c_str(), "alice", kPassword);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 5000);
    // The list is a copy made before the direct request, so the log has to be read again.
    seen = other_host_authorizations();
    ASSERT_FALSE(seen.empty());
    // Just the last line is checked, because wget may first ask without credentials and send them
    // once the server has demanded them. The lines of the redirected request are also still in the
    // log.
    EXPECT_EQ(seen.back().rfind("Basic ", 0), 0u) << seen.back();
}

}  // namespace
