// SPDX-License-Identifier: MIT
// The HTTP source test against a scripted wget: which output lines confirm a
// file, which passes run, and exactly what wget is given.
#include <string>
#include <vector>

#include "fake_wget.h"

namespace {

using Argv = std::vector<std::string>;
using Lines = std::vector<std::string>;

// The arguments expected for a URL without a query: a time-out of nine seconds and a single try.
// The comparison is exact, so order and spelling matter.
Argv timed(const std::string &url) { return {"--spider", "-T9", "-t1", url}; }
// The arguments expected for a URL with a query, in the first pass and in the percent-encoded
// second one.
Argv untimed(const std::string &url) { return {"--spider", url}; }

// One row of a table. outputs holds the lines for each wget call in turn, and an empty list means
// wget prints nothing. expected_calls holds the arguments of each call in order, so it also fixes
// how many passes run.
struct HttpCase {
    const char *what;
    std::string url;
    std::vector<Lines> outputs;  // per call
    int result;
    int64_t size;
    std::vector<Argv> expected_calls;
};

class HttpScriptedTest : public tr_test::FakeWgetTest {
protected:
    void run_table(const std::vector<HttpCase> &cases) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // Empties the record of calls so that argvs() below returns those of this row alone.
            clear_log();
            script(c.outputs);
            test_result r = test_http_conn(c.url.c_str(), nullptr, nullptr);
            EXPECT_EQ(r.result, c.result);
            EXPECT_EQ(r.size, c.size);
            // Compares the whole list: a pass too many, a pass too few or a changed argument fails
            // the row.
            EXPECT_EQ(argvs(), c.expected_calls);
            expect_anonymous_calls();
        }
    }
};

// Contains no character that calls for a second pass, so each row that uses it expects one call.
const std::string kFile = "http://host/f.bin";

// The case tables below are laid out by hand, one case to a row or two.
// clang-format off
TEST_F(HttpScriptedTest, LengthThenConfirmingLine) {
    // One less than the 2048-byte buffer, which leaves room for the terminating zero, so this text
    // fills exactly one piece.
    std::string long_piece(2047, 'x');
    // A length line has to come before the confirmation, even if it gives no number: the size is
    // then -1 but the file still counts. For the long lines, 2047 letters fill the first piece and
    // the second begins with the confirmation. With 2046 letters the first piece also takes the R,
    // the second begins with "emote file exists." and nothing matches.
    run_table({
        {"length then confirmation", kFile,
         {{"Spider mode enabled.", "Length: 1234 (1.2K) [application/octet-stream]",
           "Remote file exists."}},
         0, 1234, {timed(kFile)}},
        {"leading blanks and capitals in the length line", kFile,
         {{"   LENGTH: 1234", "Remote file exists."}}, 0, 1234, {timed(kFile)}},
        {"confirmation in other letter case", kFile,
         {{"Length: 5", "REMOTE FILE EXISTS."}}, 0, 5, {timed(kFile)}},
        {"length without a number: not known", kFile,
         {{"Length: unspecified [text/html]", "Remote file exists."}}, 0, -1, {timed(kFile)}},
        {"length of an empty file", kFile,
         {{"Length: 0 [text/plain]", "Remote file exists."}}, 0, 0, {timed(kFile)}},
        {"page that may hold links", kFile,
         {{"Length: 29 [text/html]", "Remote file exists and could contain further links,",
           "but recursion is disabled -- not retrieving."}},
         0, 29, {timed(kFile)}},
        {"two length lines: the first counts", kFile,
         {{"Length: 10", "Length: 20", "Remote file exists."}}, 0, 10, {timed(kFile)}},
        {"confirmation before any length line", kFile,
         {{"Remote file exists.", "Length: 5"}}, -1, -1, {timed(kFile)}},
        {"confirmation followed by more text", kFile,
         {{"Length: 5", "Remote file exists. Or not."}}, -1, -1, {timed(kFile)}},
        {"confirmation with white space in front", kFile,
         {{"Length: 5", " Remote file exists."}}, -1, -1, {timed(kFile)}},
        {"the links line with more text", kFile,
         {{"Length: 5", "Remote file exists and could contain further links, but"}},
         -1, -1, {timed(kFile)}},
        {"missing file", kFile,
         {{"HTTP request sent, awaiting response... 404 Not Found",
           "Remote file does not exist -- broken link!!!"}},
         -1, -1, {timed(kFile)}},
        {"no output", kFile, {}, -1, -1, {timed(kFile)}},
        // Lines come through a 2048-byte buffer: a longer line is seen in
        // pieces of 2047 bytes, each like a line of its own.
        {"confirmation as the second piece of a long line", kFile,
         {{"Length: 3", long_piece + "Remote file exists."}}, 0, 3, {timed(kFile)}},
        {"confirmation cut by the piece boundary", kFile,
         {{"Length: 3", long_piece.substr(1) + "Remote file exists."}}, -1, -1, {timed(kFile)}},
    });
}

TEST_F(HttpScriptedTest, OutputOnStandardErrorCounts) {
    // The second argument sends the scripted lines to standard error, which is where the real wget
    // writes its messages.
    script({{"Length: 7", "Remote file exists."}}, "errors");
    test_result r = test_http_conn(kFile.c_str(), nullptr, nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 7);
}

TEST_F(HttpScriptedTest, PassesAndTheUrlWgetReceives) {
    // The encoded form in the table comes from this: the question mark turns into %3f, the equals
    // sign into %3d and the ampersand into %26, in lower-case hex.
    const std::string query = "http://host/a.cgi?x=1&y=2";
    // The hyphen is not changed by the encoding but still calls for a second pass, which then
    // looks just like the first.
    const std::string hyphen = "http://my-host/f.bin";
    // 12 + 3000 + 4 = 3016 characters, longer than the 2048-byte buffer for output lines, and free
    // of characters that would cause a second pass.
    const std::string long_url = "http://host/" + std::string(3000, 'a') + ".bin";
    run_table({
        {"query: kept as it stands, then percent-encoded; no time-out options", query,
         {}, -1, -1, {untimed(query), untimed("http://host/a.cgi%3fx%3d1%26y%3d2")}},
        {"query confirmed in the first pass", query,
         {{"Length: 33", "Remote file exists."}}, 0, 33, {untimed(query)}},
        {"hyphen only: two identical passes", hyphen, {}, -1, -1,
         {timed(hyphen), timed(hyphen)}},
        {"space: first pass encodes it already", "http://host/my file.bin", {}, -1, -1,
         {timed("http://host/my%20file.bin"), timed("http://host/my%20file.bin")}},
        {"no special character: one pass", kFile, {}, -1, -1, {timed(kFile)}},
        {"the second pass needs its own length line", hyphen,
         {{"Length: 5"}, {"Remote file exists."}}, -1, -1, {timed(hyphen), timed(hyphen)}},
        {"the second pass with its own length line", hyphen,
         {{"Length: 5"}, {"Length: 6", "Remote file exists."}}, 0, 6,
         {timed(hyphen), timed(hyphen)}},
        {"a later http:// restarts the URL", "http://host/go?to=http://mirror/file.zip", {},
         -1, -1, {timed("http://mirror/file.zip")}},
        {"the restarted URL stays for the second pass",
         "http://host/go?to=http://mirror/a-b.zip", {}, -1, -1,
         {timed("http://mirror/a-b.zip"), timed("http://mirror/a-b.zip")}},
        {"doubled scheme", "http://http://host/file", {}, -1, -1, {timed("http://host/file")}},
        {"a long URL reaches wget whole", long_url, {}, -1, -1, {timed(long_url)}},
        {"shell syntax is only text", "http://host/$(reboot);`id`|x",
         {}, -1, -1,
         {timed("http://host/%24%28reboot%29%3b%60id%60%7cx"),
          timed("http://host/%24%28reboot%29%3b%60id%60%7cx")}},
    });
}

TEST_F(HttpScriptedTest, UrlsThatRunNothing) {
    // The empty list of calls is the point of these rows: the URL is refused before wget starts.
    // The last one has a slash and does not end with one, so it needs a check of its own; wget
    // would take it as the name of an output file.
    run_table({
        {"ends with a slash", "http://host/dir/", {}, -1, -1, {}},
        {"no slash at all", "http:host", {}, -1, -1, {}},
        {"empty", "", {}, -1, -1, {}},
        {"would be read as an option", "-O/tmp/evil", {}, -1, -1, {}},
    });
}

TEST_F(HttpScriptedTest, EachPassGetsANetrcForItsOwnHost) {
    // The restart moves the URL to another host: the credentials go with
    // the URL that wget is given.
    test_result r = test_http_conn("http://my-host/go?to=http://mirror/a-b.zip", "alice", "pw");
    // Nothing is scripted, so neither pass confirms the file; the hyphen in a-b.zip is what brings
    // about the second.
    EXPECT_EQ(r.result, -1);
    std::vector<tr_test::WgetCall> seen = calls();
    // An assertion, because the loop below reads the first element and would prove nothing on an
    // empty list.
    ASSERT_EQ(seen.size(), 2u);
    for (const auto &call : seen) {
        // Both passes get the same home folder, so the netrc in it is the one for the URL that
        // wget receives, naming mirror and not my-host.
        EXPECT_EQ(call.home, seen[0].home);
        EXPECT_EQ(call.netrc_lines,
                  (Lines{"machine \"mirror\" login \"alice\" password \"pw\""}));
    }
    // The folder holds the password in plain text, so it must be gone once the test has returned.
    EXPECT_TRUE(leftover_wgetrc_folders().empty());
}

TEST_F(HttpScriptedTest, WgetThatCannotStartCostsThePass) {
    // No wget can be found in this folder. The hyphen in the URL allows two passes; neither can
    // start, and the outcome is an ordinary failed verdict.
    setenv("PATH", "/nonexistent", 1);
    test_result r = test_http_conn("http://my-host/f.bin", nullptr, nullptr);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.size, -1);
}

}  // namespace
// clang-format on
