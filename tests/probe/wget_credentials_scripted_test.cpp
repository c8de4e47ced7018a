// SPDX-License-Identifier: MIT
// Credentials for wget, FTP and HTTP alike, against a scripted wget: they
// travel only in an unnamed .netrc for the host wget looks up, never in a
// file of the private folder; none without a user; a credential a .netrc
// cannot carry runs nothing.
#include <string>
#include <vector>

#include "fake_wget.h"

namespace {

using Argv = std::vector<std::string>;
using Lines = std::vector<std::string>;

// One kind of source as these tests drive it: its URL on a host, the call,
// what wget prints for it, the verdict, and how wget is run.
struct Protocol {
    const char *name;
    std::string (*source_on)(const std::string &host);
    test_result (*test)(const std::string &url, const char *user, const char *password);
    std::vector<Lines> outputs;  // per call
    int result;
    std::vector<Argv> (*expected_calls)(const std::string &url);
};

// A function, not a static table: nothing of a test runs before main().
std::vector<Protocol> protocols() {
    return {
        {"FTP file",
         [](const std::string &host) { return "ftp://" + host + "/f.bin"; },
         [](const std::string &url, const char *user, const char *password) {
             return test_ftp_conn(url.c_str(), 0, user, password, nullptr);
         },
         {},  // nothing confirms the file: both attempts run, and fail
         -1,
         [](const std::string &url) {
             return std::vector<Argv>{{"--spider", "-T6", "-t1", "--no-remove-listing",
                                       "--no-passive-ftp", url},
                                      {"--spider", "-T6", "-t1", "--no-remove-listing", url}};
         }},
        {"FTP folder",
         [](const std::string &host) { return "ftp://" + host + "/dir/"; },
         [](const std::string &url, const char *user, const char *password) {
             return test_ftp_conn(url.c_str(), 1, user, password, nullptr);
         },
         {},  // an empty listing: one attempt, no failure
         0,
         [](const std::string &url) {
             return std::vector<Argv>{{"--spider", "-T6", "-t1", "--no-passive-ftp", url}};
         }},
        {"HTTP",
         [](const std::string &host) { return "http://" + host + "/f.bin"; },
         [](const std::string &url, const char *user, const char *password) {
             return test_http_conn(url.c_str(), user, password);
         },
         {{"Length: 1", "Remote file exists."}},
         0,
         [](const std::string &url) {
             return std::vector<Argv>{{"--spider", "-T9", "-t1", url}};
         }},
    };
}

class WgetCredentials : public tr_test::FakeWgetTest {};

TEST_F(WgetCredentials, TravelInAnUnnamedNetrcForTheUrlsHost) {
    struct Case {
        const char *user, *password;
        Lines netrc;
    } cases[] = {
        {"alice",
         "se cret#1=\"'\\",
         {"machine \"host\" login \"alice\" password \"se cret#1=\\\"'\\\\\""}},
        // Quoted, white space at either end reaches wget unchanged.
        {" al ice\t", " pw ", {"machine \"host\" login \" al ice\t\" password \" pw \""}},
        {"alice", " pw ", {"machine \"host\" login \"alice\" password \" pw \""}},
        {"alice", "", {"machine \"host\" login \"alice\""}},
        {"alice", nullptr, {"machine \"host\" login \"alice\""}},
    };
    for (const Protocol &p : protocols()) {
        for (const auto &c : cases)
            [&] {
                SCOPED_TRACE(std::string(p.name) + ": " + (c.password ? c.password : "(null)"));
                clear_log();
                script(p.outputs);
                const std::string url = p.source_on("host");
                // Every attempt in the same folder, which is gone afterwards.
                test_result r = p.test(url, c.user, c.password);
                EXPECT_EQ(r.result, p.result);
                std::vector<tr_test::WgetCall> seen = calls();
                ASSERT_EQ(argvs(), p.expected_calls(url));
                for (const auto &call : seen) {
                    expect_private_surroundings(call);
                    EXPECT_EQ(call.home, seen[0].home);
                    // wget reads $HOME/.netrc through its inherited descriptor:
                    // no file in the folder holds a credential.
                    EXPECT_EQ(call.netrc_link, "/proc/self/fd/3");
                    EXPECT_EQ(call.netrc_lines, c.netrc);
                    EXPECT_EQ(call.home_entries, (Lines{".netrc", "wgetrc"}));
                    for (const auto &line : call.config_lines)
                        EXPECT_EQ(line.find("alice"), std::string::npos) << line;
                }
                EXPECT_FALSE(tr_test::exists(seen[0].home));
                EXPECT_TRUE(leftover_wgetrc_folders().empty());
            }();
    }
}

TEST_F(WgetCredentials, NetrcNamesTheHostAsWgetLooksItUp) {
    struct Case {
        std::string host, machine;
    } cases[] = {
        {"127.0.0.1:2121", "127.0.0.1"},
        {"[::1]:2121", "::1"},
        {"files.example", "files.example"},
    };
    for (const Protocol &p : protocols()) {
        for (const auto &c : cases)
            [&] {
                SCOPED_TRACE(std::string(p.name) + ": " + c.host);
                clear_log();
                script(p.outputs);
                p.test(p.source_on(c.host), "alice", "pw");
                std::vector<tr_test::WgetCall> seen = calls();
                ASSERT_FALSE(seen.empty());
                for (const auto &call : seen)
                    EXPECT_EQ(call.netrc_lines, (Lines{"machine \"" + c.machine +
                                                       "\" login \"alice\" password \"pw\""}));
            }();
    }
}

TEST_F(WgetCredentials, NoUserMeansNoCredentials) {
    for (const Protocol &p : protocols()) {
        for (const char *user : {static_cast<const char *>(nullptr), ""})
            [&] {
                SCOPED_TRACE(std::string(p.name) + (user ? ": empty user" : ": no user"));
                clear_log();
                script(p.outputs);
                const std::string url = p.source_on("host");
                p.test(url, user, "ignored");
                ASSERT_EQ(argvs(), p.expected_calls(url));
                for (const auto &call : calls()) {
                    EXPECT_EQ(call.netrc_link, "");
                    EXPECT_EQ(call.home_entries, (Lines{"wgetrc"}));
                }
            }();
    }
}

TEST_F(WgetCredentials, ThoseANetrcCannotCarryRunNothing) {
    struct Case {
        const char *user, *password;
    } cases[] = {
        {"ali\nce", "pw"}, {"alice", "p\nw"}, {"alice\r", "pw"},
        {"alice", "p\rw"}, {"alice", "pw\r"},
    };
    for (const Protocol &p : protocols()) {
        for (const auto &c : cases)
            [&] {
                SCOPED_TRACE(std::string(p.name) + ": " + c.user + "/" + c.password);
                clear_log();
                script(p.outputs);
                test_result r = p.test(p.source_on("host"), c.user, c.password);
                EXPECT_EQ(r.result, -1);
                EXPECT_EQ(r.size, -1);
                EXPECT_TRUE(calls().empty());
                EXPECT_TRUE(leftover_wgetrc_folders().empty());
            }();
    }
}

}  // namespace
