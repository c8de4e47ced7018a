// SPDX-License-Identifier: MIT
// The FTP and HTTP source tests, called directly in a caller that ignores
// SIGCHLD or has set SA_NOCLDWAIT (as it may, to have its test children
// reaped unseen), with the machine's real wget against real servers on
// 127.0.0.1: the kernel then reaps every child of the caller's at once, and
// still each verdict is the one the source deserves.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loopback_servers.h"

namespace {

struct Disposition {
    const char *what;
    void (*set)();
};

const Disposition kDispositions[] = {
    {"SIGCHLD ignored", [] { signal(SIGCHLD, SIG_IGN); }},
    {"SA_NOCLDWAIT",
     [] {
         struct sigaction action {};
         action.sa_handler = SIG_DFL;
         action.sa_flags = SA_NOCLDWAIT;
         sigaction(SIGCHLD, &action, nullptr);
     }},
};

class CallerSigchldTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(tr_test::real_wget_installed()) << "wget is not installed";
        setenv("LC_ALL", "C.UTF-8", 1);
        tr_test::mkdir_p("/tmp/ftp/dir");
        tr_test::write_sized_file("/tmp/ftp/f.bin", 5000);
        tr_test::mkdir_p("/tmp/www");
        tr_test::write_sized_file("/tmp/www/f.bin", 777);
    }
    void TearDown() override { unsetenv("LC_ALL"); }
};

TEST_F(CallerSigchldTest, VerdictsDoNotDependOnTheCallersSigchld) {
    tr_test::LoopbackServer ftp("ftp_server.py", {"--root", "/tmp/ftp"});
    TR_REQUIRE_SERVER(ftp);
    tr_test::LoopbackServer http("http_server.py", {"--root", "/tmp/www"});
    TR_REQUIRE_SERVER(http);
    struct Case {
        const char *what;
        std::string url;
        int dl_type;  // -1: the HTTP test
        int result;
        long long size;
    };
    const Case cases[] = {
        {"FTP folder", ftp.url("ftp", "/dir/"), 1, 0, -1},
        {"FTP file", ftp.url("ftp", "/f.bin"), 0, 0, 5000},
        {"missing FTP folder", ftp.url("ftp", "/nodir/"), 1, -1, -1},
        {"missing FTP file", ftp.url("ftp", "/none.bin"), 0, -1, -1},
        {"HTTP file", http.url("http", "/f.bin"), -1, 0, 777},
        {"missing HTTP file", http.url("http", "/none.bin"), -1, -1, -1},
    };
    for (const Disposition &d : kDispositions) {
        SCOPED_TRACE(d.what);
        // The caller is a child of the test's, so that its disposition stays
        // its own; it leaves each verdict on a line of /tmp/verdicts.
        int status = tr_test::run_in_child([&] {
            d.set();
            std::FILE *out = std::fopen("/tmp/verdicts", "w");
            if (!out) return 10;
            for (const Case &c : cases) {
                test_result r = c.dl_type < 0 ? test_http_conn(c.url.c_str(), nullptr, nullptr)
                                              : test_ftp_conn(c.url.c_str(), c.dl_type, nullptr,
                                                              nullptr, nullptr);
                std::fprintf(out, "%d %lld\n", r.result, static_cast<long long>(r.size));
            }
            return std::fclose(out) == 0 ? 0 : 11;
        });
        ASSERT_EQ(status, 0);
        std::string expected;
        for (const Case &c : cases)
            expected += std::to_string(c.result) + " " + std::to_string(c.size) + "\n";
        EXPECT_EQ(tr_test::read_file("/tmp/verdicts"), expected)
            << "rows: FTP folder, FTP file, missing FTP folder, missing FTP file, HTTP file, "
               "missing HTTP file";
    }
}

}  // namespace
