// SPDX-License-Identifier: MIT
// The rules by which a line of nmblookup's output answers a name query, and
// which hosts count as addresses already.
#include <gtest/gtest.h>

#include <string>

#include "probe/name_query.h"
#include "probe/smb_path.h"

namespace {

using taskrover::QueryLine;
using taskrover::read_query_line;
using Kind = QueryLine::Kind;

// One row of the table: the line and host are the input to read_query_line, the kind and address
// what it must return.
struct LineCase {
    std::string line;
    std::string host;
    Kind kind;
    // Empty in each row whose kind is not Kind::address, so those rows also check that a skipped
    // or failed line carries no address.
    std::string address;
};

// A name token answers when it begins with the host, whatever the case: SRV2<00> answers for srv,
// sr<00> does not.
TEST(QueryLineRules, SkipStopOrAnswer) {
    // 1 + 34 = 35 characters, the longest address accepted; the row that appends a 0 makes 36 and
    // must be skipped.
    const std::string address35 = "1" + std::string(34, '0');
    // 3 + 124 = 127 characters, the longest name accepted; one more x is skipped although the
    // token still begins with the host.
    const std::string name127 = "srv" + std::string(124, 'x');
    const LineCase cases[] = {
        {"querying srv on 127.255.255.255", "srv", Kind::skip, ""},
        {"QUERYING srv on 10.0.0.255", "srv", Kind::skip, ""},
        // "querying" is matched on its own, not as the start of an answer.
        {"querying srv", "querying", Kind::skip, ""},
        {"name_query failed to find name srv", "srv", Kind::no_address, ""},
        {"Name_Query FAILED", "srv", Kind::no_address, ""},
        {"name_query", "srv", Kind::skip, ""},
        {"10.0.0.7 srv<00>", "srv", Kind::address, "10.0.0.7"},
        {"10.0.0.7 SRV2<00>", "srv", Kind::address, "10.0.0.7"},
        {"10.0.0.7 srv", "SRV", Kind::address, "10.0.0.7"},
        {"10.0.0.7 \t  srv<00> trailing words", "srv", Kind::address, "10.0.0.7"},
        // Only a space ends the address; a tab stays part of it.
        {"10.0.0.7\tsrv<00> srv", "srv", Kind::address, "10.0.0.7\tsrv<00>"},
        {"10.0.0.7 sr<00>", "srv", Kind::skip, ""},
        {"10.0.0.7 other<00>", "srv", Kind::skip, ""},
        {"10.0.0.7", "srv", Kind::skip, ""},
        {"10.0.0.7 ", "srv", Kind::skip, ""},
        {" 10.0.0.7 srv<00>", "srv", Kind::skip, ""},
        {"", "srv", Kind::skip, ""},
        {address35 + " srv<00>", "srv", Kind::address, address35},
        {address35 + "0 srv<00>", "srv", Kind::skip, ""},
        {"10.0.0.7 " + name127, "srv", Kind::address, "10.0.0.7"},
        {"10.0.0.7 " + name127 + "x", "srv", Kind::skip, ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\" host " + c.host);
        QueryLine verdict = read_query_line(c.line.c_str(), c.host.c_str());
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.address, c.address);
    }
}

// Numbers are not range-checked, so 999 passes. Blanks and a sign may precede a number, as in " 1.
// 2.+3.4", but a blank before a dot fails, and text after the fourth number is ignored.
TEST(DottedQuad, FourNumbersAsScanfReadsThem) {
    const std::pair<const char *, bool> cases[] = {
        {"10.0.0.5", true},  {"1.2.3.4x", true},  {"-1.2.3.4", true}, {" 1. 2.+3.4", true},
        {"999.0.0.1", true}, {"1.2.3", false},    {"1.2.3.", false},  {"a.b.c.d", false},
        {"1..2.3.4", false}, {"1 .2.3.4", false}, {"srv", false},     {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(taskrover::reads_as_dotted_quad(c.first), c.second) << "\"" << c.first << "\"";
}

}  // namespace
