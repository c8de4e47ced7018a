// SPDX-License-Identifier: MIT
// The HTTP source test with the machine's real wget against a real HTTP
// server on 127.0.0.1 (tests/probe/servers/http_server.py).
#include <sys/mount.h>
#include <sys/time.h>

#include <string>

#include "loopback_servers.h"

namespace {

// White space at both ends and every character a netrc value must escape.
const char *const kPassword = " se cret#1=\"'\\ ";
// The link makes wget confirm the page with its line about further links. The expected size is
// taken from the string, 48 bytes as it stands.
const std::string kPage = "<html><body><a href=\"f.bin\">f</a></body></html>\n";

// The Content-Length the server announces for path, asked directly.
long long announced_length(int port, const std::string &path) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays -1 if the connection, the write or the search for the header fails, so the caller can
    // tell a missing length from a real one.
    long long length = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // HEAD asks for the headers without the body. With HTTP/1.0 and no request to keep the
        // connection, the server closes it after the reply, and this is what ends the read loop
        // below.
        std::string request = "HEAD " + path + " HTTP/1.0\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            // The reply is gathered whole before the search, since a read may stop in the middle
            // of a header line.
            std::string reply;
            char buf[512];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
            size_t at = reply.find("Content-Length: ");
            // 16 is the length of the text searched for, with its colon and space, so the number
            // starts right there; atoll stops at the carriage return after it.
            if (at != std::string::npos) length = std::atoll(reply.c_str() + at + 16);
        }
    }
    ::close(fd);
    return length;
}

// Supplies the files and a fixed locale. Each test starts its own server, because the options
// differ: a login, a redirect or another address.
class HttpRealTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        // The caller's locale must not change what wget prints.
        setenv("LC_ALL", "C.UTF-8", 1);
        tr_test::mkdir_p("/tmp/www/dir");
        tr_test::write_sized_file("/tmp/www/f.bin", 5000);
        tr_test::write_file("/tmp/www/page.html", kPage);
        tr_test::write_sized_file("/tmp/www/my file.bin", 77);
        // The question mark and the query are part of the file's name. Its 33 bytes belong to no
        // other file here, so the size shows that the query arrived as written.
        tr_test::write_sized_file("/tmp/www/search.cgi?x=1&y=2", 33);
        tr_test::write_file("/tmp/www/dir/inner.txt", "inner\n");
    }
    void TearDown() override { unsetenv("LC_ALL"); }
};

TEST_F(HttpRealTest, VerdictsAndSizes) {
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(server);
    // The server generates the listing, so its length cannot be written down as a constant; it is
    // asked for in a way that does not involve wget.
    long long listing = announced_length(server.port(), "/dir/");
    // With -1 here, the row for /dir would expect a size that is not known and would no longer
    // check the length.
    ASSERT_GT(listing, 0);
    struct {
        const char *what, *path;
        int result;
        long long size;
    } cases[] = {
        {"binary file", "/f.bin", 0, 5000},
        {"HTML page", "/page.html", 0, static_cast<long long>(kPage.size())},
        {"name with a space", "/my file.bin", 0, 77},
        {"query, kept as it stands", "/search.cgi?x=1&y=2", 0, 33},
        {"query the server does not know", "/search.cgi?x=9", -1, -1},
        {"missing file", "/missing.bin", -1, -1},
        {"missing file with a space", "/no such.bin", -1, -1},
        {"folder, followed to its listing", "/dir", 0, listing},
        {"folder with a slash", "/dir/", -1, -1},
    };
    // /dir is redirected to its listing and gets that length, while /dir/ fails because a URL with
    // a slash at the end is turned down before wget is started.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_result r = test_http_conn(server.url("http", c.path).c_str(), nullptr, nullptr);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.size, c.size);
    }
}

TEST_F(HttpRealTest, BasicAuthentication) {
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www", "--user", "alice",
                                                      "--password", kPassword});
    TR_REQUIRE_SERVER(server);
    std::string url = server.url("http", "/f.bin");
    struct {
        const char *what, *user, *password;
        int result;
        long long size;
    } cases[] = {
        {"right password", "alice", kPassword, 0, 5000},
        {"wrong password", "alice", "wrong", -1, -1},
        {"no password", "alice", nullptr, -1, -1},
        {"no credentials", nullptr, nullptr, -1, -1},
        {"password that a startup line would change", "alice", " se cret", -1, -1},
    };
    // The file and the server stay the same, so a different verdict can come from the credentials
    // alone. The last row gives the part of kPassword before the hash sign, which must not be
    // enough.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_result r = test_http_conn(url.c_str(), c.user, c.password);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.size, c.size);
    }
    // The rows with credentials need a folder for wget to read them from; whether the row passed
    // or failed, no such folder may remain.
    for (const auto &name : tr_test::list_dir("/tmp"))
        EXPECT_NE(name.rfind("taskrover-wget.", 0), 0u) << name;
}

TEST_F(HttpRealTest, ClosedPort) {
    // Nothing listens on this port, so the connection is refused and there is neither a
    // confirmation nor a length.
    std::string url = "http://127.0.0.1:" + std::to_string(tr_test::closed_port()) + "/f.bin";
    test_result r = test_http_conn(url.c_str(), nullptr, nullptr);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.size, -1);
}

}  // namespace

namespace {

TEST_F(HttpRealTest, CredentialsStayWithTheUrlsHost) {
    // 127.0.0.2 asks for Basic authentication with the very same account; the
    // test's credentials are for 127.0.0.1, which redirects there.
    tr_test::LoopbackServer other("http_server.py",
                                  {"--root", "/tmp/www", "--address", "127.0.0.2", "--user",
                                   "alice", "--password", kPassword, "--authorization-log",
                                   "/tmp/other-authorization"});
    TR_REQUIRE_SERVER(other);
    // This server has to be started first: its port is part of the redirect target that the second
    // server gets on its command line.
    std::string target = "http://127.0.0.2:" + std::to_string(other.port()) + "/f.bin";
    tr_test::LoopbackServer redirector("http_server.py",
                                       {"--root", "/tmp/www", "--redirect", "/away.bin=" + target});
    TR_REQUIRE_SERVER(redirector);
    test_result r = test_http_conn(redirector.url("http", "/away.bin").c_str(), "alice", kPassword);
    EXPECT_EQ(r.result, -1);
    // Has to come before the direct request below, which does send credentials to 127.0.0.2. If
    // the file exists, its contents are shown with the failure.
    EXPECT_FALSE(tr_test::exists("/tmp/other-authorization"))
        << tr_test::read_file("/tmp/other-authorization");
    // Asked for directly, 127.0.0.2 gets them.
    r = test_http_conn(target.c_str(), "alice", kPassword);
    // The same account works here, so the refusal above came from credentials held back and not
    // from a wrong password.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 5000);
}

TEST_F(HttpRealTest, CallersWgetrcIsNotRead) {
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(server);
    tr_test::mkdir_p("/tmp/home");
    // The verdict is read from wget's output lines. If wget took up this setting it would print
    // none of them, and the file would count as missing.
    tr_test::write_file("/tmp/home/.wgetrc", "quiet = on\n");
    tr_test::write_file("/tmp/callers-wgetrc", "quiet = on\n");
    const char *home = std::getenv("HOME");
    // A copy is needed, since the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string saved_home = home ? home : "";
    setenv("HOME", "/tmp/home", 1);
    setenv("WGETRC", "/tmp/callers-wgetrc", 1);
    // The bind mount puts the same setting in place of the system-wide file. It needs privileges
    // and an existing /etc/wgetrc; if it fails, the test goes on with the other two places.
    bool etc_covered =
        ::mount("/tmp/callers-wgetrc", "/etc/wgetrc", nullptr, MS_BIND, nullptr) == 0;
    test_result r = test_http_conn(server.url("http", "/f.bin").c_str(), nullptr, nullptr);
    // EXPECT and not ASSERT, so that a failure still reaches the unmount and the restoring of the
    // environment below.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 5000);
    if (etc_covered) ::umount("/etc/wgetrc");
    unsetenv("WGETRC");
    setenv("HOME", saved_home.c_str(), 1);
    // The list must match exactly: the planted file is still there and nothing has been added
    // beside it.
    EXPECT_EQ(tr_test::list_dir("/tmp/home"), std::vector<std::string>{".wgetrc"})
        << "wget wrote into the caller's home";
}

// A signal handler changes this while the test reads it, and volatile sig_atomic_t is the type the
// language allows for that.
volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

TEST_F(HttpRealTest, CallersSignalsChangeNoVerdict) {
    tr_test::LoopbackServer server("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(server);
    // A caller's SIGALRM handler without SA_RESTART, every 2 ms.
    struct sigaction action {
    }, saved;
    // The empty braces set sa_flags to zero, so SA_RESTART is off and a blocking call that the
    // signal interrupts can fail with EINTR. The code under test has to carry on after that.
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    // The handler must be in place before the timer starts, as the default action of SIGALRM ends
    // the process.
    sigaction(SIGALRM, &action, &saved);
    // Seconds and microseconds, first the interval and then the delay to the first signal: 2000
    // microseconds each.
    itimerval every{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    alarms = 0;
    // Ten rounds of two tests give the signals many different moments to strike, and both a
    // confirmed and a failed verdict must hold.
    for (int round = 0; round < 10; ++round) {
        test_result r = test_http_conn(server.url("http", "/f.bin").c_str(), nullptr, nullptr);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.size, 5000);
        r = test_http_conn(server.url("http", "/missing.bin").c_str(), nullptr, nullptr);
        EXPECT_EQ(r.result, -1);
    }
    // A timer value of zero stops the timer. This comes before the handler is put back, or a late
    // signal could meet the caller's earlier setting.
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_IGN);  // discards a signal still pending
    sigaction(SIGALRM, &saved, nullptr);
    // Shows that signals did arrive during the run; without them the verdicts above would prove
    // nothing.
    EXPECT_GT(alarms, 0);
}

}  // namespace
