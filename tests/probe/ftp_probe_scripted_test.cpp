// SPDX-License-Identifier: MIT
// The FTP source test against a scripted wget: which output lines confirm a
// file or fail a folder, when the second attempt runs, and exactly what wget
// is given.
#include <string>
#include <vector>

#include "fake_wget.h"

namespace {

using Argv = std::vector<std::string>;
using Lines = std::vector<std::string>;

// wget's arguments for each attempt; a file's keep the listing wget reads
// to find the file.
Argv active(const std::string &url) { return {"--spider", "-T6", "-t1", "--no-passive-ftp", url}; }
// The second attempt's form: the same options in the same order, minus --no-passive-ftp. Since
// whole argument lists are compared, moving an option here or in the code under test breaks every
// row that expects this call.
Argv passive(const std::string &url) { return {"--spider", "-T6", "-t1", url}; }
Argv file_active(const std::string &url) {
    return {"--spider", "-T6", "-t1", "--no-remove-listing", "--no-passive-ftp", url};
}
Argv file_passive(const std::string &url) {
    return {"--spider", "-T6", "-t1", "--no-remove-listing", url};
}

// One row of a table, filled by position, so the order of the fields is part of every row below.
// The last three have defaults and may be left out, but a row that needs a later one has to write
// those before it. That is why rows with statuses or setups carry a nullptr in the charset's
// place.
struct FtpCase {
    const char *what;
    std::string url;
    int dl_type;
    // The outer list goes by call, the inner one by output line. It may be shorter than
    // expected_calls: "missing file" scripts one output yet expects two calls, and {} scripts none
    // at all.
    std::vector<Lines> outputs;  // per call
    int result;
    // -1 stands for a size that is not known, which differs from 0, the size of an empty file.
    int64_t size;
    // Compared whole, so it fixes the number of calls, their order and every argument. An empty
    // list demands that wget is not run.
    std::vector<Argv> expected_calls;
    // nullptr asks for no charset; the empty string is a case of its own in CharsetAndEncoding.
    const char *charset = nullptr;
    std::vector<int> statuses = {};        // wget's exit status per call; 0 beyond
    // Shell commands. An empty string leaves a call without a setup, as in the row where the
    // second attempt alone leaves a listing.
    std::vector<std::string> setups = {};  // run in wget's working folder per call
};

class FtpScriptedTest : public tr_test::FakeWgetTest {
protected:
    // Runs all rows on one fixture object, so the log is cleared and outputs, statuses and setups
    // are handed over anew for each row, even when empty, before the test function is called. The
    // checks are EXPECTs, so a failing row does not keep the later ones from running.
    void run_table(const std::vector<FtpCase> &cases) {
        for (const auto &c : cases) {
            // Adds the row's name to each failure message; without it the failures of all rows
            // would point at the same few lines.
            SCOPED_TRACE(c.what);
            clear_log();
            script(c.outputs);
            exit_statuses(c.statuses);
            setups(c.setups);
            // User and password are null in every row, which is what expect_anonymous_calls relies
            // on. Tests with a login have to call test_ftp_conn themselves.
            test_result r = test_ftp_conn(c.url.c_str(), c.dl_type, nullptr, nullptr, c.charset);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
            EXPECT_EQ(argvs(), c.expected_calls);
            expect_anonymous_calls();
            // Checked after each row, so a folder left behind is reported under the case that left
            // it, whatever that case's result.
            EXPECT_EQ(leftover_wgetrc_folders(), std::vector<std::string>{});
        }
    }
};

// The last character matters: type 0 takes a URL that does not end with a slash and type 1 one
// that does. UrlsThatRunNothing swaps the two to get a refusal.
const std::string kFile = "ftp://host/f.bin";
const std::string kDir = "ftp://host/dir/";
// The exact spelling counts. The rows below show that a small "f" in "file", typographic quotes or
// a lost closing quote each turn the confirmation into ordinary output.
const std::string kConfirmed = "File 'f.bin' exists.";

// The case tables below are laid out by hand, one case to a row or two.
// clang-format off
TEST_F(FtpScriptedTest, FileConfirmationAndSize) {
    // A lone file_active shows that the first attempt settled the matter; every row ending in -1
    // has to show both attempts. Size and confirmation are tracked apart: where the first attempt
    // prints 5000 without confirming and the second prints 7 and confirms, the result is 0 with
    // size 5000, as the first number read is kept across attempts.
    run_table({
        {"size then confirmation (current wget)", kFile, 0,
         {{"Logging in as anonymous ... Logged in!", "==> SIZE f.bin ... 5000",
           "==> PORT ... done.    ==> LIST ... done.", kConfirmed}},
         0, 5000, {file_active(kFile)}},
        {"confirmation with a grave accent (older wget)", kFile, 0,
         {{"==> SIZE f.bin ... 5000", "File `f.bin' exists."}}, 0, 5000, {file_active(kFile)}},
        {"leading blanks and small letters", kFile, 0,
         {{"   ==> size f.bin ... 5000", "  \tFile 'f.bin' exists."}}, 0, 5000,
         {file_active(kFile)}},
        {"size that is no number", kFile, 0,
         {{"==> SIZE f.bin ... done.", kConfirmed}}, 0, -1, {file_active(kFile)}},
        {"a size line that is no number is not read", kFile, 0,
         {{"==> SIZE f.bin ... done.", "==> SIZE f.bin ... 42", kConfirmed}}, 0, 42,
         {file_active(kFile)}},
        {"only the first size line counts", kFile, 0,
         {{"==> SIZE f.bin ... 42", "==> SIZE f.bin ... 43", kConfirmed}}, 0, 42,
         {file_active(kFile)}},
        {"confirmation without a size", kFile, 0, {{kConfirmed}}, 0, -1, {file_active(kFile)}},
        {"confirmation in other letter case", kFile, 0,
         {{"file 'f.bin' exists."}}, -1, -1, {file_active(kFile), file_passive(kFile)}},
        {"confirmation with typographic quotes", kFile, 0,
         {{"File \u2018f.bin\u2019 exists."}}, -1, -1, {file_active(kFile), file_passive(kFile)}},
        {"confirmation without its closing quote", kFile, 0,
         {{"File 'f.bin exists."}}, -1, -1, {file_active(kFile), file_passive(kFile)}},
        {"missing file", kFile, 0,
         {{"==> SIZE missing.bin ... done.", "No such file 'missing.bin'."}}, -1, -1,
         {file_active(kFile), file_passive(kFile)}},
        {"second attempt confirms; the first attempt's size stays", kFile, 0,
         {{"==> SIZE f.bin ... 5000", "Invalid PORT."}, {"==> SIZE f.bin ... 7", kConfirmed}},
         0, 5000, {file_active(kFile), file_passive(kFile)}},
        {"second attempt's size line read when the first had none", kFile, 0,
         {{"Invalid PORT."}, {"==> SIZE f.bin ... 7", kConfirmed}}, 0, 7,
         {file_active(kFile), file_passive(kFile)}},
        {"no output at all", kFile, 0, {}, -1, -1, {file_active(kFile), file_passive(kFile)}},
        // Where wget left no listing, the confirmation counts with status 0
        // or a size line: wget 1.21 ends with status 8 for a file that is
        // not first in the server's listing, and for a folder.
        {"confirmation, status 8, size told", kFile, 0,
         {{"==> SIZE f.bin ... 5000", kConfirmed}}, 0, 5000, {file_active(kFile)}, nullptr, {8}},
        {"folder asked for as a file: confirmation, status 8, no size", kFile, 0,
         {{"==> SIZE f.bin ... done.", kConfirmed}, {"==> SIZE f.bin ... done.", kConfirmed}},
         -1, -1, {file_active(kFile), file_passive(kFile)}, nullptr, {8, 8}},
        {"the confirmation of the second attempt, status 0", kFile, 0,
         {{kConfirmed}, {kConfirmed}}, 0, -1, {file_active(kFile), file_passive(kFile)}, nullptr, {8, 0}},
    });
}

// A call's setup that leaves text as wget's copy of the listing.
std::string leave_listing(const std::string &text) {
    // Each call needs its own path, because a table's rows are all built before run_table starts
    // the first one. With a shared path, every row would copy the text written last.
    static int count = 0;
    std::string source = "/tmp/listing-source." + std::to_string(++count);
    tr_test::write_file(source, text);
    // The text goes through a file instead of the command, so control bytes, carriage returns and
    // a text of 4 MiB arrive unchanged. The relative target puts the copy in wget's working
    // folder.
    return "cp '" + source + "' .listing";
}

// vsftpd's listing of a folder with f.bin in it, as wget keeps it.
std::string vsftpd_listing(const std::string &f_bin_line) {
    // The given line stands neither first nor last, and f.bin.old after it begins with the same
    // name, so a match on the start of a name would show up as size 3. An empty argument leaves a
    // blank line, and with it a listing that has no entry for f.bin.
    return "drwxr-xr-x    4 0        0             160 Dec 25 14:55 .\r\n"
           "drwxr-xr-x    4 0        0             160 Dec 25 14:55 ..\r\n"
           "-rw-r--r--    1 0        0            5000 Dec 25 14:55 a.bin\r\n" +
           f_bin_line + "\r\n" +
           "-rw-r--r--    1 0        0               3 Dec 25 14:55 f.bin.old\r\n";
}

// Most rows use status 8 and no size line, a pair that fails both attempts when there is no
// listing. A result of 0 after one call can therefore come from the listing alone.
TEST_F(FtpScriptedTest, TheListingDecidesAFile) {
    const std::string file = "-rw-r--r--    1 0        0            7000 Dec 25 14:55 f.bin";
    const std::string empty = "-rw-r--r--    1 0        0               0 Dec 25 14:55 f.bin";
    const std::string folder = "drwxr-xr-x    2 0        0              40 Dec 25 14:55 f.bin";
    // Neither the link's own size, 5, nor the 5000 of its target a.bin may be reported; without a
    // SIZE answer the expected size stays -1.
    const std::string link = "lrwxrwxrwx    1 0        0               5 Dec 25 14:55 f.bin -> a.bin";
    // A device has two numbers, "1,   3", where other entries have their size, so the columns are
    // shifted against those of a plain file.
    const std::string device = "crw-rw-rw-    1 0        0          1,   3 Dec 25 14:55 f.bin";
    // The SIZE line is there but holds no number, so any size in the result must come from the
    // listing.
    const Lines no_size = {"==> SIZE f.bin ... done.", kConfirmed};
    // 5000 differs from the 7000 in f.bin's own entry, so the result tells which source was used.
    const Lines size_5000 = {"==> SIZE f.bin ... 5000", kConfirmed};
    // Also expected with a result of -1: once the listing shows a folder or a device, a second
    // attempt could not change the answer.
    const auto one = std::vector<Argv>{file_active(kFile)};
    const auto both = std::vector<Argv>{file_active(kFile), file_passive(kFile)};
    // 4 MiB, the most the test reads, with f.bin's entry first.
    std::string at_bound = file + "\n";
    // The filler is 4194304 minus what is already there minus 1 for the closing newline, so the
    // text has exactly 4194304 bytes. The row that appends one "x" has 4194305 and must come out
    // as if there were no listing, although f.bin's entry still stands at its start.
    at_bound += std::string((4u << 20) - at_bound.size() - 1, 'x') + "\n";
    // The listing outranks wget's other signs when it names the file: a folder gives -1 even with
    // status 0 or with a size line of 5000. It does not replace the confirmation, though; without
    // that, a listing with a good entry still ends in -1 after both attempts.
    run_table({
        {"file listed later: status 8, no size line", kFile, 0, {no_size}, 0, 7000, one,
         nullptr, {8}, {leave_listing(vsftpd_listing(file))}},
        {"empty file listed later", kFile, 0, {no_size}, 0, 0, one, nullptr, {8},
         {leave_listing(vsftpd_listing(empty))}},
        {"the SIZE line's size before the listing's", kFile, 0, {size_5000}, 0, 5000, one,
         nullptr, {8}, {leave_listing(vsftpd_listing(file))}},
        {"folder listed first, status 0: no file, no second attempt", kFile, 0, {no_size}, -1,
         -1, one, nullptr, {0}, {leave_listing(folder + "\r\n" + vsftpd_listing(""))}},
        {"folder with a size line", kFile, 0, {size_5000}, -1, -1, one, nullptr, {8},
         {leave_listing(vsftpd_listing(folder))}},
        {"link: reachable, its own size no file's", kFile, 0, {no_size}, 0, -1, one, nullptr,
         {8}, {leave_listing(vsftpd_listing(link))}},
        {"link with a size line", kFile, 0, {size_5000}, 0, 5000, one, nullptr, {8},
         {leave_listing(vsftpd_listing(link))}},
        {"device", kFile, 0, {no_size}, -1, -1, one, nullptr, {0},
         {leave_listing(vsftpd_listing(device))}},
        {"DOS form", kFile, 0, {no_size}, 0, 1234, one, nullptr, {8},
         {leave_listing("12-25-26  10:00AM       <DIR>          a\r\n"
                        "12-25-26  10:00AM                 1234 f.bin\r\n")}},
        {"DOS folder", kFile, 0, {no_size}, -1, -1, one, nullptr, {0},
         {leave_listing("12-25-26  10:00AM       <DIR>          f.bin\r\n")}},
        {"no confirmation: the listing alone is not enough", kFile, 0,
         {{"==> SIZE f.bin ... done."}}, -1, -1, both, nullptr, {8, 8},
         {leave_listing(vsftpd_listing(file)), leave_listing(vsftpd_listing(file))}},
        // Where the listing does not name the file, the confirmation counts
        // with status 0 or a size line, as without a listing.
        {"listing without the name, status 8", kFile, 0, {no_size, no_size}, -1, -1, both,
         nullptr, {8, 8}, {leave_listing("-rw-r--r-- 1 0 0 3 Dec 25 14:55 f.bin.old\r\n")}},
        {"listing without the name, status 0", kFile, 0, {no_size}, 0, -1, one, nullptr, {0},
         {leave_listing("-rw-r--r-- 1 0 0 3 Dec 25 14:55 f.bin.old\r\n")}},
        {"listing that cannot be read, status 8", kFile, 0, {no_size, no_size}, -1, -1, both,
         nullptr, {8, 8}, {leave_listing("\x01\x02 f.bin\n")}},
        {"a listing at the bound is read", kFile, 0, {no_size}, 0, 7000, one, nullptr, {8},
         {leave_listing(at_bound)}},
        {"a listing beyond the bound is not", kFile, 0, {no_size, no_size}, -1, -1, both,
         nullptr, {8, 8}, {leave_listing(at_bound + "x")}},
        // wget writes a new listing for every attempt; one it left before
        // says nothing about the next.
        {"the first attempt's listing is not read in the second", kFile, 0,
         {{"Invalid PORT."}, no_size}, -1, -1, both, nullptr, {8, 8},
         {leave_listing(vsftpd_listing(file))}},
        {"the second attempt's own listing", kFile, 0, {{"Invalid PORT."}, no_size}, 0, 7000,
         both, nullptr, {8, 8}, {"", leave_listing(vsftpd_listing(file))}},
    });
}

// A .listing that is no regular file of wget's is not read, and reading it
// neither blocks nor follows a link out of the private folder.
TEST_F(FtpScriptedTest, AListingThatIsNoPlainFileIsNotRead) {
    // The entry would give 0 and 7000 after a single call if the link were followed, so the
    // expected -1 with two calls proves that it was not.
    tr_test::write_file("/tmp/elsewhere", vsftpd_listing(
        "-rw-r--r--    1 0        0            7000 Dec 25 14:55 f.bin"));
    const Lines no_size = {"==> SIZE f.bin ... done.", kConfirmed};
    const auto both = std::vector<Argv>{file_active(kFile), file_passive(kFile)};
    // Nothing writes to the pipe, so an ordinary blocking open for reading would hang the test.
    // With status 0 the same pipe does no harm to the verdict: the confirmation counts, as it does
    // without a listing, and the size stays -1.
    run_table({
        {"link to a listing elsewhere", kFile, 0, {no_size, no_size}, -1, -1, both, nullptr,
         {8, 8}, {"ln -s /tmp/elsewhere .listing"}},
        {"named pipe", kFile, 0, {no_size, no_size}, -1, -1, both, nullptr, {8, 8},
         {"mkfifo .listing"}},
        {"named pipe, status 0", kFile, 0, {no_size}, 0, -1, {file_active(kFile)}, nullptr, {0},
         {"mkfifo .listing"}},
    });
    // The first ten characters are the mode column of the listing's first line. They show that the
    // link's target was neither removed nor emptied.
    EXPECT_EQ(tr_test::read_file("/tmp/elsewhere").substr(0, 10), "drwxr-xr-x");
}

// The scripted status stays at its default of 0, so the text alone has to cause the failure. The
// single expected call shows that no passive attempt follows.
TEST_F(FtpScriptedTest, EveryFolderFailureTextEndsTheTestAtOnce) {
    const char *texts[] = {"Invalid",
                           "failed",
                           "ERROR",
                           "Error",
                           "No such directory",
                           "Unterminated",
                           "Bad port number",
                           "No route to host",
                           "unable to resolve host address",
                           "Connection timed out",
                           "Login incorrect"};
    std::vector<FtpCase> cases;
    // The text is set between "xx" and "yy", as in "xxfailedyy", to show that it is found inside a
    // longer word too. It also serves as the row's name; the case keeps just the pointer, which is
    // fine for string literals.
    for (const char *text : texts)
        cases.push_back({text, kDir, 1, {{"==> CWD (1) /dir ...", std::string("xx") + text + "yy"}},
                         -1, -1, {active(kDir)}});
    run_table(cases);
}

// A folder is judged the other way round from a file: it needs no confirmation, so silence with
// status 0 is a success, and a failure text or a status such as 4 or 8 ends the test after one
// call. Status 127 is the exception that lets the passive attempt run. The size is -1 in every
// row.
TEST_F(FtpScriptedTest, FolderVerdicts) {
    run_table({
        {"listing without failure", kDir, 1,
         {{"==> CWD (1) /dir ... done.", "==> PORT ... done.    ==> LIST ... done.",
           "Removed '.listing'."}},
         0, -1, {active(kDir)}},
        {"empty output", kDir, 1, {}, 0, -1, {active(kDir)}},
        {"error in small letters", kDir, 1, {{"no error here"}}, 0, -1, {active(kDir)}},
        {"refused connection", kDir, 1,
         {{"Connecting to 127.0.0.1:1... failed: Connection refused."}}, -1, -1, {active(kDir)}},
        {"other kinds are folders, without the slash rule", "ftp://host/dir", 2, {}, 0, -1,
         {active("ftp://host/dir")}},
        {"other kinds are folders, slash or not", kDir, 7, {{"Login incorrect."}}, -1, -1,
         {active(kDir)}},
        {"no failure text but status 4 (\"530 The server refuses login.\")", kDir, 1,
         {{"Logging in as anonymous ... ", "The server refuses login."}}, -1, -1, {active(kDir)},
         nullptr, {4}},
        {"no failure text but status 8", kDir, 1, {{"==> LIST ... done."}}, -1, -1,
         {active(kDir)}, nullptr, {8}},
        {"a wget that could not be executed costs the attempt", kDir, 1, {}, -1, -1,
         {active(kDir), passive(kDir)}, nullptr, {127, 127}},
    });
}

TEST_F(FtpScriptedTest, FolderNamesThatHoldFailureTextsAreNoFailure) {
    // Host and path hold three of the failure texts, "Error", "failed" and "Invalid", and the last
    // folder has a blank, so its name appears both encoded and plain in the output.
    const std::string url = "ftp://Error.example/failed-jobs/Invalid/Error logs/";
    // What wget is given: the blank becomes %20 and the rest is unchanged.
    const std::string sent = "ftp://Error.example/failed-jobs/Invalid/Error%20logs/";
    // Repeats the names in the places where wget prints them: the URL line, the host lines and the
    // CWD line.
    const Lines echoed = {
        "--2026-01-01 00:00:00--  " + sent,
        "Resolving Error.example (Error.example)... 127.0.0.1",
        "Connecting to Error.example (Error.example)|127.0.0.1|:21... connected.",
        "==> CWD (1) /failed-jobs/Invalid/Error logs ... done.",
        "==> PORT ... done.    ==> LIST ... done.",
        "Removed '.listing'.",
    };
    // The later rows guard against ignoring too much. In the last one "failed" stands by itself,
    // not as part of the echoed "failed-jobs", and must still count although the same output
    // repeats the URL.
    run_table({
        {"names echoed by wget", url, 1, {echoed}, 0, -1, {active(sent)}},
        {"a real failure beside an echoed name", url, 1,
         {{"==> CWD (1) /failed-jobs/Invalid/Error logs ... ",
           "No such directory 'failed-jobs/Invalid/Error logs'."}},
         -1, -1, {active(sent)}},
        {"a failure text that is no echoed name", url, 1,
         {{"--2026-01-01 00:00:00--  " + sent, "Connecting to Error.example... failed: refused."}},
         -1, -1, {active(sent)}},
    });
}

// Calls the function directly, as run_table passes no user and expects anonymous calls. The name
// holds the failure text "Error", which must not count when wget repeats it, while "Login
// incorrect." beside the same name must.
TEST_F(FtpScriptedTest, TheUserNameIsAnEchoToo) {
    script({{"Logging in as Error-admin ... Logged in!", "==> CWD (1) /dir ... done."}});
    test_result r = test_ftp_conn(kDir.c_str(), 1, "Error-admin", "pw", nullptr);
    EXPECT_EQ(r.result, 0);
    clear_log();
    script({{"Logging in as Error-admin ... ", "Login incorrect."}});
    r = test_ftp_conn(kDir.c_str(), 1, "Error-admin", "pw", nullptr);
    EXPECT_EQ(r.result, -1);
}

// A silent wget with status 0 would make a folder succeed, so the -1 for types 1 and 2 shows a
// refusal before any call, as does the empty list of calls. The option-like text has a slash and
// does not end with one, so the slash rules alone would let it through as a file.
TEST_F(FtpScriptedTest, UrlsThatRunNothing) {
    run_table({
        {"file ending with a slash", kDir, 0, {}, -1, -1, {}},
        {"folder not ending with a slash", kFile, 1, {}, -1, -1, {}},
        {"no slash at all", "ftp:host", 2, {}, -1, -1, {}},
        {"empty", "", 2, {}, -1, -1, {}},
        {"would be read as an option", "-O/tmp/evil", 0, {}, -1, -1, {}},
    });
}

TEST_F(FtpScriptedTest, CharsetAndEncoding) {
    // The two bytes are the UTF-8 form of é. Unconverted they become %c3%a9; in ISO-8859-1 the
    // letter is the single byte e9 and becomes %e9.
    const std::string cafe = "ftp://host/caf\xc3\xa9.bin";
    // Each of ?, =, &, # and the blank has a meaning in a URL or cannot stand in one, so all five
    // are expected encoded, while the slashes stay.
    const std::string query = "ftp://host/a?b=c&d#e f";
    // 11 characters before the filler and 4 after it make 3015, so a short fixed buffer on the way
    // to wget would cut the URL.
    const std::string long_url = "ftp://host/" + std::string(3000, 'a') + ".bin";
    // With no output a file is never confirmed, so each row runs both attempts and checks the
    // encoding in both argument lists. Where the conversion fails, the expected URL carries the
    // original UTF-8 bytes, as for the euro sign, which ISO-8859-1 does not have.
    std::vector<FtpCase> cases = {
        {"no charset: UTF-8 bytes encoded", cafe, 0, {}, -1, -1,
         {file_active("ftp://host/caf%c3%a9.bin"), file_passive("ftp://host/caf%c3%a9.bin")}},
        {"converted before encoding", cafe, 0, {}, -1, -1,
         {file_active("ftp://host/caf%e9.bin"), file_passive("ftp://host/caf%e9.bin")}, "ISO-8859-1"},
        {"unknown charset: encoded unconverted", cafe, 0, {}, -1, -1,
         {file_active("ftp://host/caf%c3%a9.bin"), file_passive("ftp://host/caf%c3%a9.bin")},
         "NO-SUCH-CHARSET"},
        {"character the charset lacks: encoded unconverted", "ftp://host/\xe2\x82\xac.bin", 0,
         {}, -1, -1, {file_active("ftp://host/%e2%82%ac.bin"), file_passive("ftp://host/%e2%82%ac.bin")},
         "ISO-8859-1"},
        {"empty charset: no conversion", cafe, 0, {}, -1, -1,
         {file_active("ftp://host/caf%c3%a9.bin"), file_passive("ftp://host/caf%c3%a9.bin")}, ""},
        {"query characters percent-encoded, with a charset", query, 0, {}, -1, -1,
         {file_active("ftp://host/a%3fb%3dc%26d%23e%20f"), file_passive("ftp://host/a%3fb%3dc%26d%23e%20f")},
         "ISO-8859-1"},
        {"a long URL reaches wget whole", long_url, 0, {}, -1, -1,
         {file_active(long_url), file_passive(long_url)}},
    };
    run_table(cases);
}

TEST_F(FtpScriptedTest, OutputOnStandardErrorCounts) {
    // A folder whose output shows no failure text succeeds, so the -1 below depends on this line
    // having been read from standard error.
    script({{"Login incorrect."}}, "errors");
    test_result r = test_ftp_conn(kDir.c_str(), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(calls().size(), 1u);
}

// Covers the early end of a folder test with a login, which the tables leave out because they run
// without a user.
TEST_F(FtpScriptedTest, StartupFileGoneWhenAFolderFailsAtOnce) {
    script({{"Login incorrect."}});
    test_result r = test_ftp_conn(kDir.c_str(), 1, "alice", "wrong", nullptr);
    EXPECT_EQ(r.result, -1);
    // An ASSERT, since the check after it would prove nothing if wget had not been run.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_TRUE(leftover_wgetrc_folders().empty());
}

TEST_F(FtpScriptedTest, WgetThatCannotStartCostsBothAttempts) {
    // The folder does not exist, so no wget can be found, neither the scripted one nor an
    // installed one.
    setenv("PATH", "/nonexistent", 1);
    // Both kinds matter: a file fails anyway without a confirmation, but for a folder the missing
    // output would look like success unless the failed start itself is noticed.
    for (int dl_type : {0, 1}) {
        // The URL is chosen to fit the slash rule of its type; otherwise it would be refused
        // before wget is tried and the test would pass for the wrong reason.
        test_result r = test_ftp_conn(dl_type ? kDir.c_str() : kFile.c_str(), dl_type, nullptr,
                                      nullptr, nullptr);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.size, -1);
    }
}

TEST_F(FtpScriptedTest, WgetThatCannotBeExecutedFailsAFolder) {
    tr_test::mkdir_p("/tmp/broken-tools");
    // The file is found and has its execute bits, but it is neither a program nor opens with "#!",
    // so the system refuses to execute it. That is a later failure than the missing wget of the
    // test above.
    tr_test::write_file("/tmp/broken-tools/wget", "neither a script nor a program\n", 0755);
    // PATH holds this folder alone, so the search cannot go on to a working wget.
    setenv("PATH", "/tmp/broken-tools", 1);
    test_result r = test_ftp_conn(kDir.c_str(), 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.size, -1);
}

}  // namespace
// clang-format on
