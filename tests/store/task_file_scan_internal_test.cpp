// SPDX-License-Identifier: MIT
// The scanner of the writer's form: which files it claims, and that what it
// claims reads as libxml2 reads it. The fuzz target compares the two on any
// bytes; these cases pin the form's edges in both directions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "store/task_file.h"
#include "store/task_file_scan.h"

namespace {

using tr_test::hex_text;

// Writes small task files and reads each one twice through the public load and get calls, once
// with the scanner switched on and once with it off, so that libxml2 gives the reference answer.
// The switch belongs to the process and not to a call, so the helpers that turn it off turn it on
// again before they return; a later read would otherwise compare libxml2 with itself. Some tests
// also drive RecordScan and ElementScan directly on a byte buffer, where claim() must succeed
// before record() or text() is looked at. The number tests take their expected values from the C
// library.
const char kPath[] = "/tmp/scan.xml";
// Ends in a newline, so a body can follow directly. Being a char array, it joins with a
// std::string but not with a literal, which is why some cases wrap it in std::string first.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One input and the verdict expected from RecordScan::claim(). The label is the trace text that
// identifies a failing row.
struct ScanCase {
    const char *what;
    std::string bytes;
    bool claimed;
};

// The record and the element texts through libxml2 alone.
sched_task_cfg libxml2_record(const std::string &path) {
    taskrover::set_task_file_scan_enabled(false);
    sched_task_cfg record = sched_xml_load_task_cfg(path.c_str());
    taskrover::set_task_file_scan_enabled(true);
    return record;
}

// The text is fetched before the switch goes back on, so the whole read happens with the scanner
// off.
std::string libxml2_value(const std::string &path, const char *element) {
    taskrover::set_task_file_scan_enabled(false);
    std::string text = tr_test::take_text(sched_xml_get_value(path.c_str(), element));
    taskrover::set_task_file_scan_enabled(true);
    return text;
}

// Leaves the switch alone, so the scanner may serve this read. Comparing it with libxml2_value()
// is what shows a difference between the two ways.
std::string value(const std::string &path, const char *element) {
    return tr_test::take_text(sched_xml_get_value(path.c_str(), element));
}

class WritersForm : public tr_test::SandboxTest {};

// A declined file is not an error: the load must still give the record libxml2 gives, so a wrong
// verdict in either direction fails here even when the values agree.
TEST_F(WritersForm, ClaimsTheWritersFormAndDeclinesEverythingElse) {
    const std::string body = "<schedtask>\n  <status>3</status>\n  <task_name>" + hex_text("job") +
                             "</task_name>\n</schedtask>\n";
    // Each declined row departs from the claimed form in one respect, so a failure points at one
    // rule. The NUL row passes its length, 42, because a string built from the bare literal would
    // end at the NUL, after 20 bytes.
    const ScanCase cases[] = {
        {"writer's form", kDecl + body, true},
        {"short declaration", "<?xml version=\"1.0\"?>" + body, true},
        {"no declaration, blanks first", "\n  " + body, true},
        {"empty root", std::string(kDecl) + "<schedtask/>", true},
        {"empty elements, blanks in tags",
         "<schedtask ><status\n/><login_id></login_id ><status >4</status></schedtask>", true},
        {"duplicates and unknown names",
         "<schedtask><status>1</status><x-y.z_1>q</x-y.z_1><status>2</status></schedtask>", true},
        {"plain text beside the children",
         "<schedtask>words \"quoted\"<status>1</status></schedtask>", true},
        {"blanks inside numbers", "<schedtask><status>\n 12 x</status></schedtask>", true},

        {"declaration after a blank", " " + std::string(kDecl) + body, false},
        {"other declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, false},
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(kDecl) + body, false},
        {"second declaration", std::string(kDecl) + kDecl + body, false},
        {"DOCTYPE", std::string(kDecl) + "<!DOCTYPE schedtask>" + body, false},
        {"comment", "<schedtask><!-- c --><status>1</status></schedtask>", false},
        {"processing instruction", "<schedtask><?pi x?><status>1</status></schedtask>", false},
        {"CDATA", "<schedtask><status><![CDATA[1]]></status></schedtask>", false},
        {"entity reference", "<schedtask><execat>a&amp;b</execat></schedtask>", false},
        {"character reference", "<schedtask><status>&#49;</status></schedtask>", false},
        {"attribute", "<schedtask><status a=\"1\">1</status></schedtask>", false},
        {"root attribute", "<schedtask a=\"1\"><status>1</status></schedtask>", false},
        {"nested element", "<schedtask><status><b>1</b></status></schedtask>", false},
        {"namespace prefix", "<schedtask><a:status>1</a:status></schedtask>", false},
        {"CR", "<schedtask>\r\n<status>1</status></schedtask>", false},
        {"tab", "<schedtask>\t<status>1</status></schedtask>", false},
        {"NUL", std::string("<schedtask><status>1\0</status></schedtask>", 42), false},
        {"byte above 0x7F", "<schedtask><execat>\xC3\xA9</execat></schedtask>", false},
        {"'>' in text", "<schedtask><execat>]]></execat></schedtask>", false},
        {"other root", "<task><status>1</status></task>", false},
        {"root name with more", "<schedtasks><status>1</status></schedtasks>", false},
        {"content after the root", body + "<schedtask/>", false},
        {"text after the root", body + "x", false},
        {"unclosed root", "<schedtask><status>1</status>", false},
        {"mismatched end tag", "<schedtask><status>1</statu></schedtask>", false},
        {"long name", "<schedtask><" + std::string(65, 'n') + "/></schedtask>", false},
        {"empty file", "", false},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The scanner gets a copy, so the check below can prove that claim() leaves the buffer as
        // it found it, whether it accepts or declines.
        std::string bytes = c.bytes;
        taskrover::RecordScan scan;
        EXPECT_EQ(scan.claim(bytes), c.claimed);
        EXPECT_EQ(bytes, c.bytes);
        tr_test::write_file(kPath, c.bytes);
        sched_task_cfg slow = libxml2_record(kPath);
        sched_task_cfg fast = sched_xml_load_task_cfg(kPath);
        // Compares the raw bytes of the whole struct, so a difference in any field shows, as would
        // one in padding or in bytes behind a string's end.
        EXPECT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0);
        // The scanner's own record is compared only after a claim; for a declined file the result
        // comes from the load call above.
        if (c.claimed) {
            EXPECT_EQ(std::memcmp(&scan.record(), &slow, sizeof slow), 0);
        }
        // Covers names that some rows lack, the root's own name and one that is no record field,
        // so lookups that find nothing must agree as well.
        for (const char *element : {"status", "task_name", "login_id", "schedtask", "x-y.z_1"})
            EXPECT_EQ(value(kPath, element), libxml2_value(kPath, element)) << element;
    }
}

// Starts from what the writer really produces, so a change to the writer's output that the scanner
// no longer claims fails here instead of quietly losing the short way.
TEST_F(WritersForm, ReadsEveryFieldOfAWrittenFileAsLibxml2Does) {
    std::string folder = tr_test::make_store();
    sched_task_cfg task = tr_test::sample_task(4242);
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    std::string path = folder + taskrover::task_file_name(4242);
    std::string bytes = tr_test::read_file(path);

    taskrover::RecordScan scan;
    ASSERT_TRUE(scan.claim(bytes));
    sched_task_cfg slow = libxml2_record(path);
    EXPECT_EQ(std::memcmp(&scan.record(), &slow, sizeof slow), 0);
    // Checked against the task that was written, since two readers that are wrong in the same way
    // would still agree with each other.
    EXPECT_STREQ(scan.record().src, task.src);
    EXPECT_EQ(scan.record().addat, task.addat);

    taskrover::ElementScan element("dst");
    ASSERT_TRUE(element.claim(bytes));
    // ElementScan gives the text as it stands in the file, still in hex, while the record above
    // holds the decoded string.
    EXPECT_EQ(std::string(element.text()), hex_text(task.dst));
    taskrover::ElementScan absent("nothing");
    // A missing element does not spoil the claim: claim() is true and text() is null, which keeps
    // "not there" apart from "not the writer's form".
    ASSERT_TRUE(absent.claim(bytes));
    EXPECT_EQ(absent.text(), nullptr);
}

// With duplicates the two calls differ on purpose: for status 1 then 2, the single value is "1"
// and the record holds 2. An empty first element counts as a match, so comment gives "" and not
// the later text.
TEST_F(WritersForm, FirstElementGivesTheValueAndTheLastOneTheRecord) {
    tr_test::write_file(kPath,
                        "<schedtask><status>1</status><comment/><status>2</status>"
                        "<comment>" +
                            hex_text("x") + "</comment></schedtask>");
    EXPECT_EQ(value(kPath, "status"), "1");
    EXPECT_EQ(value(kPath, "comment"), "");
    EXPECT_EQ(sched_xml_load_task_cfg(kPath).status, 2);
    EXPECT_STREQ(sched_xml_load_task_cfg(kPath).comment, "x");
}

// addat is read as sscanf's "%20llu" reads it, also where the reader takes
// a short cut for plain digits.
TEST_F(WritersForm, StampsReadAsScanfReadsThem) {
    const char *const texts[] = {
        "00000000001234567890",
        "0",
        "42",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999",
        "09999999999999999999",
        "000000000012345678901",
        "12x",
        " 7",
        "+5",
        "-1",
        "",
        "1 2",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        unsigned long long expected = 0;
        // A text without a number, such as the empty one, converts nothing and must read as 0. The
        // width counts characters: of the 21 digits in "000000000012345678901" only the first 20
        // are read, giving 1234567890.
        if (std::sscanf(text, "%20llu", &expected) != 1) expected = 0;
        tr_test::write_file(kPath,
                            std::string("<schedtask><addat>") + text + "</addat></schedtask>");
        EXPECT_EQ(sched_xml_load_task_cfg(kPath).addat, expected);
        EXPECT_EQ(libxml2_record(kPath).addat, expected);
    }
}

// Numbers are read as strtoll reads them, also where the reader takes a
// short cut for the writer's plain decimals.
TEST_F(WritersForm, NumbersReadAsStrtollReadsThem) {
    const char *const texts[] = {
        "0",
        "-0",
        "7",
        "-42",
        "2147483647",
        "2147483648",
        "-2147483649",
        "999999999999999999",
        "9999999999999999999",
        "-9223372036854775808",
        "99999999999999999999",
        "+5",
        " 6",
        "\n 12 x",
        "12x",
        "-",
        "",
        "--1",
        "0x10",
        "0012",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // strtoll stops at the first character that does not fit and holds at the limits of long
        // long: "12x" gives 12, "0x10" gives 0 in base 10, and "99999999999999999999" gives the
        // largest value.
        long long expected = std::strtoll(text, nullptr, 10);
        // The 32-bit field is clamped, not cut: "2147483648" must give a status of 2147483647,
        // where dropping the upper bits would turn it negative.
        int32_t expected32 = expected > INT32_MAX   ? INT32_MAX
                             : expected < INT32_MIN ? INT32_MIN
                                                    : int32_t(expected);
        // The same text goes into a 64-bit and a 32-bit field, so one file tests both the full
        // value and the clamped one.
        tr_test::write_file(kPath, std::string("<schedtask><size>") + text + "</size><status>" +
                                       text + "</status></schedtask>");
        for (const sched_task_cfg &record :
             {sched_xml_load_task_cfg(kPath), libxml2_record(kPath)}) {
            EXPECT_EQ(record.size, expected);
            EXPECT_EQ(record.status, expected32);
        }
    }
}

}  // namespace
