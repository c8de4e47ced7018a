// SPDX-License-Identifier: MIT
// get_ipstring_by_hostname through a scripted nmblookup on PATH: which
// lines answer, what the program is given, and that it is reaped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using tr_test::ScriptedTools;

// The address the library finds for host, "" for none.
std::string lookup(const char *host) {
    return tr_test::take_text(get_ipstring_by_hostname(host), "");
}

bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

struct ScriptedCase {
    const char *what;
    std::string out, err, host, address;
};

class NameQueryTest : public tr_test::SandboxTest {};

TEST_F(NameQueryTest, ReadsTheAnswerFromStandardOutput) {
    const ScriptedCase cases[] = {
        {"querying line, then the answer", "querying srv on 127.255.255.255\n10.0.0.7 srv<00>\n",
         "", "srv", "10.0.0.7"},
        {"longer name token", "querying srv on 127.255.255.255\n10.0.0.8 SRV2<00>\n", "", "srv",
         "10.0.0.8"},
        {"first matching line wins", "10.0.0.1 other<00>\n10.0.0.2 srv<00>\n10.0.0.3 srv<00>\n", "",
         "srv", "10.0.0.2"},
        {"carriage returns", "querying srv\r\n10.0.0.7 srv<00>\r\n", "", "srv", "10.0.0.7"},
        {"failure ends the search", "name_query failed to find name srv\n10.0.0.7 srv<00>\n", "",
         "srv", ""},
        {"answer only on standard error", "", "10.0.0.66 srv<00>\n", "srv", ""},
        {"over-long address skipped", std::string(36, '1') + " srv<00>\n10.0.0.9 srv<00>\n", "",
         "srv", "10.0.0.9"},
        {"over-long name skipped", "10.0.0.1 srv" + std::string(125, 'x') + "\n10.0.0.9 srv\n", "",
         "srv", "10.0.0.9"},
        {"no output", "", "", "srv", ""},
    };
    ScriptedTools tools;
    for (const ScriptedCase &c : cases) {
        SCOPED_TRACE(c.what);
        tools.add_recording("nmblookup", c.out, c.err);
        EXPECT_EQ(lookup(c.host.c_str()), c.address);
        EXPECT_TRUE(no_child_left());
    }
}

TEST_F(NameQueryTest, HostNameIsOneArgumentAfterTheOptions) {
    ScriptedTools tools;
    tools.add_recording("nmblookup", "10.0.0.7 -A<00>\n");
    const char *hosts[] = {"srv", "-A", "--help", "two words", "a;b$(touch /tmp/ran)`x`"};
    for (const char *host : hosts) {
        SCOPED_TRACE(host);
        tools.forget_runs("nmblookup");
        lookup(host);
        EXPECT_EQ(tools.recorded_args("nmblookup"),
                  (std::vector<std::string>{"--", host, "LC_ALL=C"}));
    }
    EXPECT_EQ(lookup("-A"), "10.0.0.7");
    EXPECT_FALSE(tr_test::exists("/tmp/ran"));
    EXPECT_EQ(get_ipstring_by_hostname(nullptr), nullptr);
}

// A caller that runs with its standard descriptors closed (a daemon, say)
// gets the program's output all the same: the pipe then takes one of the
// numbers 0 to 2, which the child's own redirection must not overwrite.
TEST_F(NameQueryTest, AnswerReachesACallerWithoutStandardDescriptors) {
    ScriptedTools tools;
    tools.add_recording("nmblookup", "10.0.0.7 srv<00>\n");
    int rc = tr_test::run_in_child([] {
        close(0);
        close(1);
        close(2);
        return lookup("srv") == "10.0.0.7" ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(NameQueryTest, NoAddressWhenTheProgramIsMissing) {
    tr_test::mkdir_p("/tmp/empty-bin");
    const char *path = std::getenv("PATH");
    std::string saved = path ? path : "";
    setenv("PATH", "/tmp/empty-bin", 1);
    EXPECT_EQ(get_ipstring_by_hostname("srv"), nullptr);
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
