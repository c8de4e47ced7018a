// SPDX-License-Identifier: MIT
// Which lines of wget's output fail an FTP folder test once the names wget
// echoes are blanked out, in every form wget 1.21.3 echoes them (the lines
// below are its own, measured against vsftpd and pyftpdlib).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe/wget_output.h"

namespace {

struct FailureCase {
    const char *what;
    std::string url;   // as wget receives it
    const char *user;  // or null
    std::string line;
    bool failure;
};

// The table is laid out by hand, one case to a row or two.
// clang-format off
TEST(FtpFolderFailure, EchoedNamesInEveryFormAreNoFailure) {
    const std::string march = "ftp://127.0.0.1:2121/Error-M%c3%a4rz/";
    const std::string invalid = "ftp://127.0.0.1:2121/Invalid%20%c3%a9/";
    const std::string failed = "ftp://127.0.0.1:2121/failed-%c3%bc/";
    const FailureCase cases[] = {
        // Bytes above 0x7F: the URL with capital escapes, names in octal.
        {"URL as wget prints it", march, nullptr,
         "--2026-12-25 14:57:34--  ftp://127.0.0.1:2121/Error-M%C3%A4rz/", false},
        {"URL as given (wget's second try)", march, nullptr,
         "--2026-12-25 14:57:34--  ftp://127.0.0.1:2121/Error-M%c3%a4rz/", false},
        {"folder name in octal", march, nullptr,
         "==> TYPE I ... done.  ==> CWD (1) /Error-M\\303\\244rz ... done.", false},
        {"name with a blank in octal", invalid, nullptr,
         "==> TYPE I ... done.  ==> CWD (1) /Invalid \\303\\251 ... done.", false},
        {"URL with a blank as wget prints it", invalid, nullptr,
         "--2026-12-25 14:57:34--  ftp://127.0.0.1:2121/Invalid%20%C3%A9/", false},
        {"failed-\xc3\xbc in octal", failed, nullptr,
         "==> TYPE I ... done.  ==> CWD (1) /failed-\\303\\274 ... done.", false},
        {"wget's own words beside an echoed name", march + "none/", nullptr,
         "No such directory 'Error-M\\303\\244rz/none'.", true},
        {"its own words in a line of names", march, nullptr,
         "==> CWD (1) /Error-M\\303\\244rz ... failed", true},
        {"the multibyte warning is no failure", march, nullptr,
         "Incomplete or invalid multibyte sequence encountered", false},
        // Reserved characters keep their escapes as given; others are
        // decoded ("%27" as "'") or written in capitals ("%5C").
        {"URL with a reserved escape", "ftp://h/Error-M%c3%a4rz/%3fx/", nullptr,
         "--2026-12-25 14:57:34--  ftp://h/Error-M%C3%A4rz/%3fx/", false},
        {"URL with a decoded and a capital escape", "ftp://h/Error%27q/none%5c%27/", nullptr,
         "--2026-12-25 14:58:10--  ftp://h/Error'q/none%5C'/", false},
        {"backslash doubled", "ftp://h/Error%27q/none%5c%27/", nullptr,
         "==> TYPE I ... done.  ==> CWD (1) /Error'q/none\\\\' ... ", false},
        {"quoted: the apostrophe escaped too", "ftp://h/Error%27q/none%5c%27/", nullptr,
         "No such directory 'Error\\'q/none\\\\\\''.", true},
        {"quoted name alone", "ftp://h/Error%27q/", nullptr, "'Error\\'q'", false},
        {"tab as \\t", "ftp://h/Error%09t/", nullptr, "==> CWD (1) /Error\\tt ... done.", false},
        {"DEL in octal, URL in capitals", "ftp://h/Error%7f/", nullptr,
         "--2026-12-25 14:57:44--  ftp://h/Error%7F/ /Error\\177", false},
        // The user name, in octal too.
        {"user name in octal", "ftp://h/dir/", "Error-M\xc3\xa4",
         "Logging in as Error-M\\303\\244 ... Logged in!", false},
        {"user name, then a refusal", "ftp://h/dir/", "Error-M\xc3\xa4", "Login incorrect.", true},
        // Without the echoes, every such line fails.
        {"a name that is not echoed", "ftp://h/dir/", nullptr,
         "==> CWD (1) /Error-M\\303\\244rz ... done.", true},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> echoes = taskrover::ftp_request_echoes(c.url, c.user);
        EXPECT_EQ(taskrover::is_ftp_folder_failure(c.line.c_str(), echoes), c.failure) << c.line;
    }
}
// clang-format on

}  // namespace
