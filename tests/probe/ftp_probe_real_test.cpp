// SPDX-License-Identifier: MIT
// The FTP source test with the machine's real wget against real FTP servers
// on 127.0.0.1 (tests/probe/servers/ftp_server.py, pyftpdlib).
#include <poll.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "loopback_servers.h"

namespace {

// White space at both ends and every character a netrc value must escape.
const char *const kPassword = " se cret#1=\"'\\ ";
const char *const kCafe = "/caf\xc3\xa9.bin";  // UTF-8

struct FtpCase {
    const char *what, *path;
    int dl_type;
    const char *user, *password, *charset;
    int result;
    long long size;
};

class FtpRealTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        // In this locale wget would quote names with U+2018 and U+2019; the
        // test must run it in the C locale whatever the caller's is.
        setenv("LC_ALL", "C.UTF-8", 1);
        tr_test::mkdir_p("/tmp/ftp/dir");
        tr_test::write_sized_file("/tmp/ftp/f.bin", 5000);
        tr_test::write_sized_file(std::string("/tmp/ftp") + kCafe, 12);
        tr_test::write_file("/tmp/ftp/dir/inner.txt", "inner\n");
        // More entries beside f.bin: with them wget 1.21.3 confirms f.bin and
        // still exits with status 8, which must not make it unreachable.
        tr_test::mkdir_p("/tmp/ftp/sub");
        for (const char *name :
             {"failed-jobs", "failed-jobs/Invalid", "failed-jobs/Invalid/Error-logs"})
            tr_test::mkdir_p(std::string("/tmp/ftp/") + name);
        tr_test::write_sized_file("/tmp/ftp/failed-jobs/Invalid/Error-logs/Error.log", 9);
        // pyftpdlib lists a folder sorted by name, without "." and "..":
        // a-sub, b-empty.bin, c name.bin, d.bin. wget 1.21.3 exits 0 for
        // the first entry only, a folder as well as a file.
        tr_test::mkdir_p("/tmp/ftp/order/a-sub");
        tr_test::write_sized_file("/tmp/ftp/order/b-empty.bin", 0);
        tr_test::write_sized_file("/tmp/ftp/order/c name.bin", 3);
        tr_test::write_sized_file("/tmp/ftp/order/d.bin", 4);
        for (const char *name : {"Error-M\xc3\xa4rz", "failed-\xc3\xbc", "Invalid \xc3\xa9"})
            tr_test::mkdir_p(std::string("/tmp/ftp/") + name);
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    std::unique_ptr<tr_test::LoopbackServer> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--root", "/tmp/ftp",   "--user",
                                      "alice",  "--password", kPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<tr_test::LoopbackServer>("ftp_server.py", args);
    }

    void run_table(const tr_test::LoopbackServer &server, const std::vector<FtpCase> &cases) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            test_result r = test_ftp_conn(server.url("ftp", c.path).c_str(), c.dl_type, c.user,
                                          c.password, c.charset);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
        }
        for (const auto &name : tr_test::list_dir("/tmp"))
            EXPECT_NE(name.rfind("taskrover-wget.", 0), 0u) << name;
    }
};

TEST_F(FtpRealTest, FilesFoldersAndLogins) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    run_table(
        *server,
        {
            {"anonymous file", "/f.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
            {"file with user and password", "/f.bin", 0, "alice", kPassword, nullptr, 0, 5000},
            {"anonymous folder", "/dir/", 1, nullptr, nullptr, nullptr, 0, -1},
            {"folder with user and password", "/dir/", 1, "alice", kPassword, nullptr, 0, -1},
            {"missing file", "/missing.bin", 0, nullptr, nullptr, nullptr, -1, -1},
            {"missing folder", "/nodir/", 1, nullptr, nullptr, nullptr, -1, -1},
            {"file, wrong password", "/f.bin", 0, "alice", "wrong", nullptr, -1, -1},
            {"folder, wrong password", "/dir/", 1, "alice", "wrong", nullptr, -1, -1},
            {"folder, unknown user", "/dir/", 1, "mallory", "pw", nullptr, -1, -1},
            {"UTF-8 name", kCafe, 0, nullptr, nullptr, nullptr, 0, 12},
            {"UTF-8 name, charset UTF-8", kCafe, 0, nullptr, nullptr, "UTF-8", 0, 12},
            {"UTF-8 name, unknown charset", kCafe, 0, nullptr, nullptr, "NO-SUCH-CHARSET", 0, 12},
        });
}

TEST_F(FtpRealTest, VerdictsAgreeWithWget) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    run_table(
        *server,
        {
            // "File 'sub' exists." and exit status 8.
            {"folder asked for as a file", "/sub", 0, nullptr, nullptr, nullptr, -1, -1},
            // Names that hold failure texts are echoed by wget, not said by it.
            {"folder named failed-jobs", "/failed-jobs/", 1, nullptr, nullptr, nullptr, 0, -1},
            {"folder named Invalid", "/failed-jobs/Invalid/", 1, nullptr, nullptr, nullptr, 0, -1},
            {"folder named Error-logs", "/failed-jobs/Invalid/Error-logs/", 1, nullptr, nullptr,
             nullptr, 0, -1},
            {"file inside them", "/failed-jobs/Invalid/Error-logs/Error.log", 0, nullptr, nullptr,
             nullptr, 0, 9},
            {"missing folder inside them", "/failed-jobs/Invalid/none/", 1, nullptr, nullptr,
             nullptr, -1, -1},
            // wget echoes these names as "%C3%A4" and "\303\244".
            {"folder Error-M\xc3\xa4rz", "/Error-M\xc3\xa4rz/", 1, nullptr, nullptr, nullptr, 0,
             -1},
            {"folder failed-\xc3\xbc", "/failed-\xc3\xbc/", 1, nullptr, nullptr, nullptr, 0, -1},
            {"folder Invalid \xc3\xa9", "/Invalid \xc3\xa9/", 1, nullptr, nullptr, nullptr, 0, -1},
            {"missing folder inside Error-M\xc3\xa4rz", "/Error-M\xc3\xa4rz/none/", 1, nullptr,
             nullptr, nullptr, -1, -1},
        });
}

// What the listing says decides, not where the name stands in it. (A
// function, not a static table: nothing of a test runs before main().)
std::vector<FtpCase> listing_order_cases() {
    return {
        {"folder asked for as a file, listed first", "/order/a-sub", 0, nullptr, nullptr, nullptr,
         -1, -1},
        {"empty file, listed later", "/order/b-empty.bin", 0, nullptr, nullptr, nullptr, 0, 0},
        {"name with a space, listed later", "/order/c name.bin", 0, nullptr, nullptr, nullptr, 0,
         3},
        {"file listed last", "/order/d.bin", 0, nullptr, nullptr, nullptr, 0, 4},
        {"missing file", "/order/e.bin", 0, nullptr, nullptr, nullptr, -1, -1},
    };
}

TEST_F(FtpRealTest, ListingOrderChangesNoVerdict) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    run_table(*server, listing_order_cases());
}

// "215 Windows_NT" and LIST lines such as "12-25-26  10:00AM       <DIR>
// a-sub", which wget reads in their DOS form.
TEST_F(FtpRealTest, ServerWithDosListing) {
    auto server = start({"--listing", "dos"});
    TR_REQUIRE_SERVER(*server);
    run_table(*server, listing_order_cases());
}

TEST_F(FtpRealTest, ServerThatRefusesEveryLogin) {
    // "530 The server refuses login." holds none of the failure texts; wget
    // exits with status 4.
    auto server = start({"--refuse-login"});
    TR_REQUIRE_SERVER(*server);
    run_table(*server, {
                           {"folder", "/dir/", 1, nullptr, nullptr, nullptr, -1, -1},
                           {"folder with a user", "/dir/", 1, "alice", kPassword, nullptr, -1, -1},
                           {"file", "/f.bin", 0, nullptr, nullptr, nullptr, -1, -1},
                       });
}

// The caller's own startup files for wget: none of them may change a verdict.
TEST_F(FtpRealTest, CallersWgetrcIsNotRead) {
    tr_test::mkdir_p("/tmp/home");
    tr_test::write_file("/tmp/home/.wgetrc", "quiet = on\n");
    tr_test::write_file("/tmp/callers-wgetrc", "quiet = on\n");
    const char *home = std::getenv("HOME");
    std::string saved_home = home ? home : "";
    setenv("HOME", "/tmp/home", 1);
    setenv("WGETRC", "/tmp/callers-wgetrc", 1);
    // Where the sandbox allows it, /etc/wgetrc says the same.
    bool etc_covered =
        ::mount("/tmp/callers-wgetrc", "/etc/wgetrc", nullptr, MS_BIND, nullptr) == 0;
    auto server = start();
    std::string closed = "ftp://127.0.0.1:" + std::to_string(tr_test::closed_port()) + "/dir/";
    test_result r = test_ftp_conn(closed.c_str(), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.result, -1) << "a closed port";
    if (server->port()) {
        run_table(*server, {
                               {"file", "/f.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
                               {"missing folder", "/nodir/", 1, nullptr, nullptr, nullptr, -1, -1},
                           });
    }
    if (etc_covered) ::umount("/etc/wgetrc");
    unsetenv("WGETRC");
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(tr_test::list_dir("/tmp/home"), std::vector<std::string>{".wgetrc"})
        << "wget wrote into the caller's home";
}

TEST_F(FtpRealTest, ListingStaysOutOfTheCallersFolder) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    tr_test::mkdir_p("/tmp/caller");
    tr_test::write_file("/tmp/caller/.listing", "the caller's own\n");
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir("/tmp/caller"), 0);
    test_result r =
        test_ftp_conn(server->url("ftp", "/dir/").c_str(), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(tr_test::read_file("/tmp/caller/.listing"), "the caller's own\n");
    EXPECT_EQ(tr_test::list_dir("/tmp/caller"), std::vector<std::string>{".listing"});
    // A working folder nobody may write into, where the sandbox can make one.
    tr_test::mkdir_p("/tmp/readonly");
    if (::mount("none", "/tmp/readonly", "tmpfs", MS_RDONLY, nullptr) == 0) {
        ASSERT_EQ(::chdir("/tmp/readonly"), 0);
        r = test_ftp_conn(server->url("ftp", "/dir/").c_str(), 1, nullptr, nullptr, nullptr);
        EXPECT_EQ(r.result, 0) << "from a read-only working folder";
        ASSERT_EQ(::chdir("/tmp"), 0);
        ::umount("/tmp/readonly");
    }
    ASSERT_EQ(::chdir(saved), 0);
}

// Every regular file under dir (links not followed) that holds text.
std::vector<std::string> files_holding(const std::string &dir, const std::string &text) {
    std::vector<std::string> found;
    for (const auto &name : tr_test::list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const auto &inner : files_holding(path, text)) found.push_back(inner);
        } else if (S_ISREG(st.st_mode) &&
                   tr_test::read_file(path).find(text) != std::string::npos) {
            found.push_back(path);
        }
    }
    return found;
}

TEST_F(FtpRealTest, KilledTestLeavesNoCredentialOnDisk) {
    // A server that takes the connection and never answers keeps wget
    // waiting for the greeting while the test is killed.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::string url = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/dir/";
    const std::string secret = "kill-me-secret-7731";
    // wget, orphaned by the kill, comes back to this process to be reaped
    // (where the kernel, or the emulator, offers it; else init reaps it).
    bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test_ftp_conn(url.c_str(), 1, "alice", secret.c_str(), nullptr);
        ::_exit(0);
    }
    // Until the test's wget is connected (bounded: 10 s).
    bool connected = false;
    for (int i = 0; i < 1000 && !connected; ++i) {
        pollfd p{silent, POLLIN, 0};
        connected = ::poll(&p, 1, 10) == 1;
    }
    EXPECT_TRUE(connected);
    ::kill(child, SIGKILL);
    int status;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(files_holding("/tmp", secret), std::vector<std::string>{});
    // Refused connections end wget; then it is reaped (bounded: 10 s).
    ::close(silent);
    for (int i = 0; i < 1000 && ::waitpid(-1, &status, WNOHANG) >= 0; ++i) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (subreaper) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(FtpRealTest, ServerWithLatin1Names) {
    auto server = start({"--encoding", "ISO-8859-1"});
    TR_REQUIRE_SERVER(*server);
    run_table(*server, {
                           {"name converted to the server's charset", kCafe, 0, nullptr, nullptr,
                            "ISO-8859-1", 0, 12},
                           {"name left in UTF-8", kCafe, 0, nullptr, nullptr, nullptr, -1, -1},
                       });
}

// sched_test_download's verdict for url, once its child has ended: the test
// runs in the library's helper, a static program that gets the URL
// converted to charset in its request. Started from a process of its own,
// whose one child is the test child, so that no server is reaped here.
test_result helper_verdict(const std::string &url, int dl_type, const char *charset) {
    int status = tr_test::run_in_child([&] {
        if (sched_test_download("helper", url.c_str(), dl_type, nullptr, nullptr, charset) != 0)
            return 1;
        while (::wait(nullptr) < 0 && errno == EINTR) {
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "no test started";
    test_result verdict{-2, -2};
    EXPECT_EQ(get_test_result("helper", &verdict), 0) << "no verdict";
    remove_result("helper");
    return verdict;
}

// Servers whose names are in other character sets: the name converted to
// the server's reaches it in both ways a test runs, in the caller's process
// (test_ftp_conn) and in the helper (sched_test_download); left in UTF-8
// it names no file there.
TEST_F(FtpRealTest, ServersOfOtherCharsetsInTheCallerAndInTheHelper) {
    struct Server {
        const char *codec;    // the server's, as Python names it
        const char *charset;  // the caller's name for it, as iconv knows it
        const char *name;     // UTF-8
    };
    const Server servers[] = {
        {"iso-8859-1", "ISO-8859-1", "/caf\xc3\xa9.bin"},
        {"cp1252", "WINDOWS-1252", "/\xe2\x82\xac-price.bin"},          // euro sign
        {"koi8_r", "KOI8-R", "/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin"},  // "file"
        {"shift_jis", "SHIFT_JIS", "/\xe6\xbc\xa2\xe5\xad\x97.bin"},    // "kanji"
        {"gbk", "GBK", "/\xe4\xb8\xad\xe6\x96\x87.bin"},                // "Chinese"
    };
    for (const Server &s : servers) {
        SCOPED_TRACE(s.charset);
        tr_test::write_sized_file(std::string("/tmp/ftp") + s.name, 7);
        auto server = start({"--encoding", s.codec});
        TR_REQUIRE_SERVER(*server);
        const std::string url = server->url("ftp", s.name);
        test_result in_caller = test_ftp_conn(url.c_str(), 0, nullptr, nullptr, s.charset);
        EXPECT_EQ(in_caller.result, 0);
        EXPECT_EQ(in_caller.size, 7);
        test_result in_helper = helper_verdict(url, 0, s.charset);
        EXPECT_EQ(in_helper.result, 0);
        EXPECT_EQ(in_helper.size, 7);
        test_result unconverted = helper_verdict(url, 0, nullptr);
        EXPECT_EQ(unconverted.result, -1);
    }
}

TEST_F(FtpRealTest, ActiveThenPassive) {
    auto passive_only = start({"--data-mode", "passive"});
    TR_REQUIRE_SERVER(*passive_only);
    run_table(
        *passive_only,
        {
            // The active attempt reads the size and fails; the passive one confirms.
            {"file on a passive-only server", "/f.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
            // "Invalid PORT." in the active attempt fails a folder at once.
            {"folder on a passive-only server", "/dir/", 1, nullptr, nullptr, nullptr, -1, -1},
        });
    auto active_only = start({"--data-mode", "active"});
    TR_REQUIRE_SERVER(*active_only);
    run_table(*active_only,
              {
                  {"file on an active-only server", "/f.bin", 0, nullptr, nullptr, nullptr, 0,
                   5000},
                  {"folder on an active-only server", "/dir/", 1, nullptr, nullptr, nullptr, 0, -1},
              });
}

TEST_F(FtpRealTest, ClosedPort) {
    std::string base = "ftp://127.0.0.1:" + std::to_string(tr_test::closed_port());
    for (int dl_type : {0, 1}) {
        std::string url = base + (dl_type ? "/dir/" : "/f.bin");
        test_result r = test_ftp_conn(url.c_str(), dl_type, nullptr, nullptr, nullptr);
        EXPECT_EQ(r.result, -1) << url;
        EXPECT_EQ(r.size, -1) << url;
    }
}

}  // namespace

namespace {

volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

// A caller's SIGALRM handler installed without SA_RESTART, firing every 2 ms
// during the tests: reads of wget's output are cut by it again and again.
class CallerAlarm {
public:
    CallerAlarm() {
        struct sigaction action {};
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &saved_);
        itimerval every{{0, 2000}, {0, 2000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~CallerAlarm() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        // Ignoring discards a signal still pending, which the default action
        // would end the program with.
        signal(SIGALRM, SIG_IGN);
        sigaction(SIGALRM, &saved_, nullptr);
    }

private:
    struct sigaction saved_;
};

TEST_F(FtpRealTest, CallersSignalsChangeNoVerdict) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    std::string closed = "ftp://127.0.0.1:" + std::to_string(tr_test::closed_port());
    struct Case {
        std::string url;
        int dl_type, result;
        long long size;
    } cases[] = {
        {closed + "/dir/", 1, -1, -1},
        {server->url("ftp", "/dir/"), 1, 0, -1},
        {server->url("ftp", "/nodir/"), 1, -1, -1},
        {server->url("ftp", "/f.bin"), 0, 0, 5000},
    };
    alarms = 0;
    CallerAlarm alarm;
    for (int round = 0; round < 5; ++round) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.url);
            test_result r = test_ftp_conn(c.url.c_str(), c.dl_type, nullptr, nullptr, nullptr);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
        }
    }
    EXPECT_GT(alarms, 0);
}

}  // namespace
