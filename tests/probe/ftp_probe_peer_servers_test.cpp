// SPDX-License-Identifier: MIT
// The FTP source test with the machine's real wget against FTP servers that
// people run: vsftpd (anonymous, and virtual users through pam_pwdfile) and
// proftpd, unpacked from Debian's packages (peer_servers.h), on 127.0.0.1
// inside the test's sandbox with configurations written here. Both list a
// folder sorted by name, "." and ".." first; wget 1.21.3 exits 0 only for
// the first entry after those, so the cases stand first and later in their
// folders on purpose.
#include <string>
#include <vector>

#include "loopback_servers.h"
#include "peer_servers.h"
#include "test_outcome.h"

namespace {

// White space at both ends and every character a netrc value must escape.
const char *const kPassword = " se cret#1=\"'\\ ";
// kPassword's SHA-512 crypt(3) hash, salt "taskrover", as pam_pwdfile reads
// it (made with Python's crypt.crypt(kPassword, "$6$taskrover$")).
const char *const kPasswordHash =
    "$6$taskrover$DyO1sReg3XxyAoHJ7KCZG3b6RdIGHzKdm0JvFolmoLMkVqBruPu4Zm697lWWxF073.X.SOeTG6V4H9m"
    "FgwJ6S/";

const char *const kRoot = "/tmp/ftp";
// UTF-8 names whose words are failure texts of the folder test, and one
// name in ISO-8859-1 (as the server keeps it, so as it lists it).
const char *const kMarch = "Error-M\xc3\xa4rz";
const char *const kFailed = "failed-\xc3\xbc";
const char *const kInvalid = "Invalid \xc3\xa9";
const char *const kLatin1Cafe = "caf\xe9.bin";

struct FtpCase {
    const char *what, *path;
    int dl_type;
    const char *user, *password, *charset;
    int result;
    long long size;
};

// The tree every server serves. In files/ the entries sort as
// a-first.bin, b-later.bin, b-later.bin.old, c-empty.bin, caf\xe9.bin,
// d-sub, e name with space.bin, l-link.bin; in dirfirst/ a-sub comes before
// z.bin.
void make_tree() {
    tr_test::mkdir_p(std::string(kRoot) + "/files/d-sub");
    tr_test::write_sized_file(std::string(kRoot) + "/files/a-first.bin", 5000);
    tr_test::write_sized_file(std::string(kRoot) + "/files/b-later.bin", 7000);
    tr_test::write_sized_file(std::string(kRoot) + "/files/b-later.bin.old", 3);
    tr_test::write_sized_file(std::string(kRoot) + "/files/c-empty.bin", 0);
    tr_test::write_sized_file(std::string(kRoot) + "/files/" + kLatin1Cafe, 12);
    tr_test::write_sized_file(std::string(kRoot) + "/files/e name with space.bin", 11);
    ASSERT_EQ(::symlink("b-later.bin", (std::string(kRoot) + "/files/l-link.bin").c_str()), 0);
    tr_test::mkdir_p(std::string(kRoot) + "/dirfirst/a-sub");
    tr_test::write_sized_file(std::string(kRoot) + "/dirfirst/z.bin", 9);
    for (const char *folder : {kMarch, kFailed, kInvalid})
        tr_test::mkdir_p(std::string(kRoot) + "/" + folder);
}

// What every server that answers SIZE must say of the tree.
std::vector<FtpCase> tree_cases() {
    return {
        {"file listed first", "/files/a-first.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
        {"file listed later", "/files/b-later.bin", 0, nullptr, nullptr, nullptr, 0, 7000},
        {"file whose name starts another's", "/files/b-later.bin.old", 0, nullptr, nullptr, nullptr,
         0, 3},
        {"empty file listed later", "/files/c-empty.bin", 0, nullptr, nullptr, nullptr, 0, 0},
        {"name with spaces", "/files/e name with space.bin", 0, nullptr, nullptr, nullptr, 0, 11},
        {"ISO-8859-1 name with its charset", "/files/caf\xc3\xa9.bin", 0, nullptr, nullptr,
         "ISO-8859-1", 0, 12},
        {"ISO-8859-1 name without its charset", "/files/caf\xc3\xa9.bin", 0, nullptr, nullptr,
         nullptr, -1, -1},
        {"link to a file, sized by SIZE", "/files/l-link.bin", 0, nullptr, nullptr, nullptr, 0,
         7000},
        {"folder asked for as a file, listed later", "/files/d-sub", 0, nullptr, nullptr, nullptr,
         -1, -1},
        {"folder asked for as a file, listed first", "/dirfirst/a-sub", 0, nullptr, nullptr,
         nullptr, -1, -1},
        {"file after a folder", "/dirfirst/z.bin", 0, nullptr, nullptr, nullptr, 0, 9},
        {"missing file", "/files/missing.bin", 0, nullptr, nullptr, nullptr, -1, -1},
        {"folder", "/files/", 1, nullptr, nullptr, nullptr, 0, -1},
        {"missing folder", "/nodir/", 1, nullptr, nullptr, nullptr, -1, -1},
        // Names whose words wget would say when it fails, echoed by it as
        // "%C3%A4" and "\303\244".
        {"folder Error-M\xc3\xa4rz", "/Error-M\xc3\xa4rz/", 1, nullptr, nullptr, nullptr, 0, -1},
        {"folder failed-\xc3\xbc", "/failed-\xc3\xbc/", 1, nullptr, nullptr, nullptr, 0, -1},
        {"folder Invalid \xc3\xa9", "/Invalid \xc3\xa9/", 1, nullptr, nullptr, nullptr, 0, -1},
        {"missing folder inside Error-M\xc3\xa4rz", "/Error-M\xc3\xa4rz/none/", 1, nullptr, nullptr,
         nullptr, -1, -1},
    };
}

class FtpPeerTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        make_tree();
    }

    void run_table(const tr_test::PeerServer &server, const std::vector<FtpCase> &cases) {
        for (const auto &c : cases)
            [&] {
                SCOPED_TRACE(c.what);
                test_result r = test_ftp_conn(server.url("ftp", c.path).c_str(), c.dl_type, c.user,
                                              c.password, c.charset);
                EXPECT_EQ(r.result, c.result);
                EXPECT_EQ(r.size, c.size);
            }();
        for (const auto &name : tr_test::list_dir("/tmp"))
            EXPECT_NE(name.rfind("taskrover-wget.", 0), 0u) << name;
    }

    // The program, or empty with the reason in missing_.
    std::string unpacked(const std::string &pkg, const std::string &relative) {
        return tr_test::unpacked_program(pkg, relative, &missing_);
    }
    std::string missing_;
};

// vsftpd in the foreground on a free port: anonymous users get kRoot as the
// system user daemon (whose home exists on every Debian system, as vsftpd
// needs); with a PAM service, so do the virtual users that service admits.
// A wrong password is answered at once.
std::unique_ptr<tr_test::PeerServer> start_vsftpd(const std::string &program,
                                                  const char *pam_service = nullptr) {
    int port = tr_test::closed_port();
    tr_test::mkdir_p("/tmp/vsftpd/empty");
    std::string config =
        "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
        "\nbackground=NO\nanonymous_enable=YES\nanon_root=" + kRoot +
        "\nftp_username=daemon\nno_anon_password=YES\nnopriv_user=nobody\n"
        "secure_chroot_dir=/tmp/vsftpd/empty\nwrite_enable=NO\nseccomp_sandbox=NO\n"
        "delay_failed_login=0\n";
    if (pam_service)
        config += "local_enable=YES\nguest_enable=YES\nguest_username=daemon\nlocal_root=" +
                  std::string(kRoot) + "\nchroot_local_user=YES\npam_service_name=" + pam_service +
                  "\n";
    else
        config += "local_enable=NO\n";
    tr_test::write_file("/tmp/vsftpd/vsftpd.conf", config, 0600);
    return std::make_unique<tr_test::PeerServer>(
        std::vector<std::string>{program, "/tmp/vsftpd/vsftpd.conf"}, port);
}

// proftpd in the foreground on a free port, serving kRoot to anonymous users
// as the system user daemon, without login delays; deny_size makes it refuse
// SIZE, as some servers are set up to. Its master process takes the next connection only about 0.4
// s after a session has ended, so each case costs that much.
std::unique_ptr<tr_test::PeerServer> start_proftpd(const std::string &program, bool deny_size) {
    int port = tr_test::closed_port();
    tr_test::mkdir_p("/tmp/proftpd");
    std::string config = "ServerType standalone\nPort " + std::to_string(port) +
                         "\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
                         "User nobody\nGroup nogroup\nPidFile /tmp/proftpd/pid\n"
                         "ScoreboardFile /tmp/proftpd/scoreboard\nDelayEngine off\n"
                         "WtmpLog off\nUseReverseDNS off\nRequireValidShell off\n"
                         "UseFtpUsers off\nTransferLog none\n"
                         "<Anonymous " +
                         std::string(kRoot) +
                         ">\n  User daemon\n  Group daemon\n  UserAlias anonymous daemon\n"
                         "  AnonRequirePassword off\n";
    if (deny_size) config += "  <Limit SIZE>\n    DenyAll\n  </Limit>\n";
    config += "</Anonymous>\n";
    tr_test::write_file("/tmp/proftpd/proftpd.conf", config, 0600);
    return std::make_unique<tr_test::PeerServer>(
        std::vector<std::string>{program, "-n", "-q", "-c", "/tmp/proftpd/proftpd.conf"}, port);
}

TEST_F(FtpPeerTest, VsftpdAnonymous) {
    TR_NEEDS_OTHER_USERS();
    const std::string vsftpd = unpacked("vsftpd", "usr/sbin/vsftpd");
    if (vsftpd.empty()) GTEST_SKIP() << missing_;
    auto server = start_vsftpd(vsftpd);
    TR_REQUIRE_SERVER(*server);
    run_table(*server, tree_cases());
}

TEST_F(FtpPeerTest, VsftpdVirtualUser) {
    TR_NEEDS_OTHER_USERS();
    const std::string vsftpd = unpacked("vsftpd", "usr/sbin/vsftpd");
    if (vsftpd.empty()) GTEST_SKIP() << missing_;
    if (!tr_test::pam_module_installed("pam_pwdfile.so"))
        GTEST_SKIP() << "pam_pwdfile.so is not installed (package libpam-pwdfile)";
    tr_test::PrivatePamFolder pam("/tmp/pam.d");
    if (!pam.bound()) GTEST_SKIP() << pam.failure();
    tr_test::write_file("/tmp/vsftpd-users", std::string("alice:") + kPasswordHash + "\n", 0600);
    pam.add_service("taskrover-test-ftp",
                    "auth required pam_pwdfile.so nodelay pwdfile=/tmp/vsftpd-users\n"
                    "account required pam_permit.so\n"
                    "session required pam_permit.so\n");
    auto server = start_vsftpd(vsftpd, "taskrover-test-ftp");
    TR_REQUIRE_SERVER(*server);
    run_table(
        *server,
        {
            {"file listed first", "/files/a-first.bin", 0, "alice", kPassword, nullptr, 0, 5000},
            {"empty file listed later", "/files/c-empty.bin", 0, "alice", kPassword, nullptr, 0, 0},
            {"folder asked for as a file", "/files/d-sub", 0, "alice", kPassword, nullptr, -1, -1},
            {"folder", "/files/", 1, "alice", kPassword, nullptr, 0, -1},
            {"file, wrong password", "/files/a-first.bin", 0, "alice", "wrong", nullptr, -1, -1},
            {"folder, wrong password", "/files/", 1, "alice", "wrong", nullptr, -1, -1},
            {"folder, unknown user", "/files/", 1, "mallory", kPassword, nullptr, -1, -1},
            {"anonymous beside the users", "/files/b-later.bin", 0, nullptr, nullptr, nullptr, 0,
             7000},
        });
    // Through sched_test_download, the test child says why.
    struct ReasonCase {
        const char *what;
        const char *path;
        int dl_type;
        const char *user;
        const char *password;
        std::string reason;
    } reasons[] = {
        {"folder, wrong password", "/files/", 1, "alice", "wrong", "login incorrect"},
        {"file, wrong password", "/files/a-first.bin", 0, "alice", "wrong", "login incorrect"},
        {"folder, unknown user", "/files/", 1, "mallory", kPassword, "login incorrect"},
        {"missing folder", "/nodir/", 1, "alice", kPassword, "no such folder"},
        {"missing file", "/files/missing.bin", 0, "alice", kPassword, "no such file"},
        {"folder asked for as a file", "/files/d-sub", 0, "alice", kPassword,
         TASKROVER_REASON_IS_A_FOLDER},
    };
    for (const ReasonCase &c : reasons) {
        SCOPED_TRACE(c.what);
        tr_test::TestOutcome o = tr_test::run_source_test("vsftpd", server->url("ftp", c.path),
                                                          c.dl_type, c.user, c.password);
        EXPECT_EQ(o.verdict.result, -1);
        EXPECT_EQ(o.reason, c.reason);
    }
}

TEST_F(FtpPeerTest, ProftpdAnonymous) {
    TR_NEEDS_OTHER_USERS();
    const std::string proftpd = unpacked("proftpd-core", "usr/sbin/proftpd");
    if (proftpd.empty()) GTEST_SKIP() << missing_;
    auto server = start_proftpd(proftpd, false);
    TR_REQUIRE_SERVER(*server);
    run_table(*server, tree_cases());
}

TEST_F(FtpPeerTest, ProftpdThatRefusesSize) {
    TR_NEEDS_OTHER_USERS();
    const std::string proftpd = unpacked("proftpd-core", "usr/sbin/proftpd");
    if (proftpd.empty()) GTEST_SKIP() << missing_;
    auto server = start_proftpd(proftpd, true);
    TR_REQUIRE_SERVER(*server);
    // "==> SIZE name ... done." for every file: sizes come from the listing,
    // and a link's own size there is not its file's.
    run_table(
        *server,
        {
            {"file listed first", "/files/a-first.bin", 0, nullptr, nullptr, nullptr, 0, 5000},
            {"file listed later", "/files/b-later.bin", 0, nullptr, nullptr, nullptr, 0, 7000},
            {"empty file listed later", "/files/c-empty.bin", 0, nullptr, nullptr, nullptr, 0, 0},
            {"name with spaces", "/files/e name with space.bin", 0, nullptr, nullptr, nullptr, 0,
             11},
            {"link to a file", "/files/l-link.bin", 0, nullptr, nullptr, nullptr, 0, -1},
            {"folder asked for as a file, listed first", "/dirfirst/a-sub", 0, nullptr, nullptr,
             nullptr, -1, -1},
            {"folder asked for as a file, listed later", "/files/d-sub", 0, nullptr, nullptr,
             nullptr, -1, -1},
            {"missing file", "/files/missing.bin", 0, nullptr, nullptr, nullptr, -1, -1},
        });
}

}  // namespace
