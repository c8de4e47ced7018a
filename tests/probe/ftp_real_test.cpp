// The FTP source test with the machine's real wget against real FTP servers
// on 127.0.0.1 (tests/probe/servers/ftp_server.py, pyftpdlib).
#include <string>
#include <vector>

#include "loopback_servers.h"

namespace {

// Holds a space, a hash sign, both kinds of quote and a backslash, so a login row passes only if
// the password reaches the server unchanged.
const char *const kPassword = "se cret#1=\"'\\";
// The bytes C3 A9 are one accented letter in UTF-8; in ISO-8859-1 the same letter is the single
// byte E9. A hex escape takes in every hex digit after it, so the full stop is what ends the
// second one here.
const char *const kCafe = "/caf\xc3\xa9.bin";  // UTF-8

// One row of a table. dl_type is 0 for a file and 1 for a folder; a null user means an anonymous
// login. A result of 0 goes with a confirmed source and -1 with a failed one. A size of -1 means
// not known, which is also what a confirmed folder gives.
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
        // A failed assertion here leaves SetUp at once, and googletest then skips the test body
        // but still runs TearDown.
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        // In this locale wget would quote names with U+2018 and U+2019; the
        // test must run it in the C locale whatever the caller's is.
        setenv("LC_ALL", "C.UTF-8", 1);
        tr_test::mkdir_p("/tmp/ftp/dir");
        tr_test::write_sized_file("/tmp/ftp/f.bin", 5000);
        // The name is stored on disk as UTF-8 bytes. Its 12 bytes set it apart from the 5000 of
        // f.bin.
        tr_test::write_sized_file(std::string("/tmp/ftp") + kCafe, 12);
        tr_test::write_file("/tmp/ftp/dir/inner.txt", "inner\n");
    }
    void TearDown() override { unsetenv("LC_ALL"); }

    // The extra arguments go after the common ones. The caller owns the server through the
    // pointer, so it has to keep that pointer until its last row has run.
    std::unique_ptr<tr_test::LoopbackServer> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--root", "/tmp/ftp", "--user", "alice", "--password",
                                      kPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<tr_test::LoopbackServer>("ftp_server.py", args);
    }

    // A failed expectation does not stop the loop, so the later rows still run, and the trace
    // tells which row failed.
    void run_table(const tr_test::LoopbackServer &server, const std::vector<FtpCase> &cases) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            test_result r = test_ftp_conn(server.url("ftp", c.path).c_str(), c.dl_type, c.user,
                                          c.password, c.charset);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
        }
        // Checked once after the whole table, so leftovers of failed rows count too. rfind with
        // position 0 can match only at the start of the name, so a result of 0 means the name
        // begins with the prefix.
        for (const auto &name : tr_test::list_dir("/tmp"))
            EXPECT_NE(name.rfind("taskrover-wget.", 0), 0u) << name;
    }
};

TEST_F(FtpRealTest, FilesFoldersAndLogins) {
    auto server = start();
    TR_REQUIRE_SERVER(*server);
    // f.bin is open to anonymous users, so the wrong password rows also show that a refused login
    // is not retried without one. An unknown charset must not fail the test: the name then works
    // as it does with no charset.
    run_table(*server, {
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

TEST_F(FtpRealTest, ServerWithLatin1Names) {
    auto server = start({"--encoding", "ISO-8859-1"});
    TR_REQUIRE_SERVER(*server);
    // With the charset given, the accented letter is sent as the one byte E9 and the file is
    // found. Without it the bytes C3 A9 go out, which this server reads as two letters, and no
    // file has that name.
    run_table(*server, {
        {"name converted to the server's charset", kCafe, 0, nullptr, nullptr, "ISO-8859-1", 0,
         12},
        {"name left in UTF-8", kCafe, 0, nullptr, nullptr, nullptr, -1, -1},
    });
}

TEST_F(FtpRealTest, ActiveThenPassive) {
    auto passive_only = start({"--data-mode", "passive"});
    TR_REQUIRE_SERVER(*passive_only);
    run_table(*passive_only, {
        // The active attempt reads the size and fails; the passive one confirms.
        {"file on a passive-only server", "/f.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
        // "Invalid PORT." in the active attempt fails a folder at once.
        {"folder on a passive-only server", "/dir/", 1, nullptr, nullptr, nullptr, -1, -1},
    });
    // The opposite restriction: here the folder is confirmed too, because the active attempt is
    // the one that works.
    auto active_only = start({"--data-mode", "active"});
    TR_REQUIRE_SERVER(*active_only);
    run_table(*active_only, {
        {"file on an active-only server", "/f.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
        {"folder on an active-only server", "/dir/", 1, nullptr, nullptr, nullptr, 0, -1},
    });
}

TEST_F(FtpRealTest, ClosedPort) {
    // No server object exists to build the URL, so it is put together by hand around a port where
    // nothing listens.
    std::string base = "ftp://127.0.0.1:" + std::to_string(tr_test::closed_port());
    // Type 0 goes with the file path and type 1 with the folder path, so both kinds of test meet
    // the refused connection.
    for (int dl_type : {0, 1}) {
        std::string url = base + (dl_type ? "/dir/" : "/f.bin");
        test_result r = test_ftp_conn(url.c_str(), dl_type, nullptr, nullptr, nullptr);
        EXPECT_EQ(r.result, -1) << url;
        EXPECT_EQ(r.size, -1) << url;
    }
}

}  // namespace
