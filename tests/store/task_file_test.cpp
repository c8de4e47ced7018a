// SPDX-License-Identifier: MIT
// Task files: the name, the exact document the writer makes, the reader's
// conversions, and replacing a file so that a failed save loses nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::exists;
using tr_test::hex_text;
using tr_test::list_dir;
using tr_test::read_file;
using tr_test::sample_task;
using tr_test::write_file;

// Drives the task-file writer and reader through real files. A test builds a record, lets
// sched_xml_create_task_cfg save it in the folder that make_store returns, then checks the bytes,
// the folder listing or the record that sched_xml_load_task_cfg reads back. Tests of the reader
// alone hand raw XML to load_elements instead. Records are compared with memcmp, so padding and
// the bytes behind a text's NUL count as well, and as_loaded clears what a save does not keep.
class TaskFile : public tr_test::SandboxTest {};

// A record as the reader gives it back: progress, link and padding zero.
sched_task_cfg as_loaded(sched_task_cfg task) {
    // The writer stores 0 for speed and percent whatever the record holds, so a loaded record
    // cannot give the old progress back.
    task.speed = 0;
    task.percent = 0;
    task.next = nullptr;
    // Padding has to be cleared too, because expect_same_record compares raw bytes and would fail
    // on leftovers in it.
    std::memset(task.pad_269, 0, sizeof task.pad_269);
    std::memset(task.pad_278, 0, sizeof task.pad_278);
    std::memset(task.pad_284, 0, sizeof task.pad_284);
#if UINTPTR_MAX == 0xffffffffu
    std::memset(task.pad_2500, 0, sizeof task.pad_2500);
#endif
    return task;
}

// Compares every byte, including padding and whatever follows the NUL in a text field. Pass the
// wanted record through as_loaded first. The message shows only the names, so two equal names
// there mean that some other field differs.
void expect_same_record(const sched_task_cfg &got, const sched_task_cfg &want) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << "task_name '" << got.task_name << "' vs '" << want.task_name << "'";
}

// Writes a task file with the given elements and loads it.
sched_task_cfg load_elements(const std::string &elements, const std::string &prolog = "") {
    // Each call overwrites this one path. The elements go in unescaped, so a case can hold
    // entities, CDATA or comments, and the prolog lands between the XML declaration and the root,
    // the place where a DOCTYPE has to stand.
    const std::string path = "/tmp/task.xml";
    write_file(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "<schedtask>" +
                         elements + "</schedtask>\n");
    return sched_xml_load_task_cfg(path.c_str());
}

// Twenty digits are just enough for the largest 64-bit value, so every name has the same length
// and the byte order of the names is also the numeric order of addat.
TEST_F(TaskFile, NamedByTwentyDigitsOfAddat) {
    const struct {
        uint64_t addat;
        const char *name;
    } cases[] = {
        {0, "00000000000000000000.xml"},
        {1234567890, "00000000001234567890.xml"},
        {UINT64_MAX, "18446744073709551615.xml"},
    };
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE(c.name);
            // Each case starts from a fresh store, so that the listing below must hold exactly one
            // name. The lambda around the case matters as well: a failed ASSERT returns from the
            // lambda alone, and the next case still runs.
            tr_test::reset_state();
            std::string dir = tr_test::make_store();
            ASSERT_EQ(sched_xml_create_task_cfg(sample_task(c.addat)), 0);
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{c.name});
        }();
}

TEST_F(TaskFile, WriterMakesTheDocumentElementByElement) {
    std::string dir = tr_test::make_store();
    sched_task_cfg task = sample_task(42);
    // Nonzero progress on purpose: the table below still expects 0 for both elements.
    task.speed = 120;
    task.percent = 55;
    std::memset(task.dst_user, 0, sizeof task.dst_user);  // empty text
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    const std::string path = dir + "00000000000000000042.xml";

    // The order of this table is the order of the elements in the file. Texts are stored as hex
    // digits, which keeps markup and quotes out of the XML; execat is the exception and stands as
    // plain text. addat is padded to twenty digits, and the other numbers are plain decimals with
    // a sign where needed.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"speed", "0"},
        {"percent", "0"},
        {"status", "3"},
        {"addat", "00000000000000000042"},
        {"execat", "02:30"},
        {"sched_type", "1"},
        {"login_id", hex_text("alice")},
        {"src", hex_text("ftp://files.example/pub/disk image.iso")},
        {"src_user", hex_text("ftpuser")},
        {"src_passwd", hex_text("s3cr<e>t&\"pw\"")},
        {"dst", hex_text("/mnt/HD_a4/Downloads")},
        {"dst_user", ""},
        {"dst_passwd", hex_text("dst,pass")},
        {"recur_type", "7"},
        {"recur_date", "28"},
        {"dl_type", "0"},
        {"incremental", "-3"},
        {"rename", hex_text("image")},
        {"size", "123456789012345"},
        {"charset", hex_text("UTF-8")},
        {"comment", hex_text("caf\xc3\xa9 <weekly>")},
        {"task_name", hex_text("nightly backup")},
    };

    // libxml2's formatted output: the declaration, then one child a line,
    // indented by two spaces; an empty text makes an empty element.
    std::string text = read_file(path);
    std::string lines = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<schedtask>\n";
    for (const auto &[name, content] : expected)
        lines += content.empty() ? "  <" + name + "/>\n"
                                 : "  <" + name + ">" + content + "</" + name + ">\n";
    lines += "</schedtask>\n";
    EXPECT_EQ(text, lines);

    // And the same read by libxml2 itself, apart from the library's reader.
    xmlDoc *doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(doc->version), "1.0");
    EXPECT_STREQ(reinterpret_cast<const char *>(doc->encoding), "UTF-8");
    xmlNode *root = xmlDocGetRootElement(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "schedtask");
    EXPECT_EQ(root->ns, nullptr);
    EXPECT_EQ(root->properties, nullptr);
    size_t index = 0;
    for (xmlNode *child = root->children; child; child = child->next, ++index) {
        // Stops on a surplus element before expected is indexed past its end; the count after the
        // loop catches missing ones.
        ASSERT_LT(index, expected.size());
        // XML_PARSE_NOBLANKS has dropped the indentation. Without that flag the line breaks
        // between the elements would turn up here as text nodes.
        ASSERT_EQ(child->type, XML_ELEMENT_NODE);
        EXPECT_STREQ(reinterpret_cast<const char *>(child->name), expected[index].first.c_str());
        EXPECT_EQ(child->properties, nullptr);
        for (xmlNode *inner = child->children; inner; inner = inner->next)
            EXPECT_EQ(inner->type, XML_TEXT_NODE) << expected[index].first;
        // This returns an allocated copy that the caller has to release with xmlFree; freeing the
        // document does not cover it.
        xmlChar *content = xmlNodeGetContent(child);
        EXPECT_STREQ(reinterpret_cast<const char *>(content), expected[index].second.c_str());
        xmlFree(content);
    }
    EXPECT_EQ(index, 22u);
    xmlFreeDoc(doc);
}

TEST_F(TaskFile, RoundTripGivesTheRecordBack) {
    std::string dir = tr_test::make_store();
    sched_task_cfg full = sample_task(1234567890);
    // Progress and padding get values that would show in the comparison if a save or load carried
    // them over. The numbers further down are the lowest their fields can hold, such as -128 for
    // the signed 8-bit recur_date.
    full.speed = 120;
    full.percent = 55;
    full.next = &full;  // never read by the writer
    std::memset(full.pad_269, 0xAA, sizeof full.pad_269);
    std::memset(full.pad_284, 0xAA, sizeof full.pad_284);
    full.size = INT64_MIN;
    full.status = INT32_MIN;
    full.recur_date = -128;

    sched_task_cfg empty;
    // Clears the padding along with the fields, which the byte comparison relies on. All texts are
    // empty here, so this record also covers loading empty elements.
    std::memset(&empty, 0, sizeof empty);
    empty.addat = 9;

    sched_task_cfg markup = sample_task(10);
    // An unescaped "&amp;" would come back as "&", so the writer has to escape the ampersand
    // itself. The text has 15 characters and fills the 16-byte field together with its NUL.
    std::strcpy(markup.execat, "&amp;<b>&#38;\"'");  // stored as text, not markup
    // The new text is 14 bytes long, as is "nightly backup", which it replaces. A shorter one
    // would leave the end of the old name behind its NUL; the load would not restore those bytes
    // and the comparison would fail.
    std::strcpy(markup.task_name, "\x01\x7f\xff high bytes");

    for (const sched_task_cfg &task : {full, empty, markup})
        [&] {
            SCOPED_TRACE(task.task_name);
            ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
            sched_task_cfg loaded =
                sched_xml_load_task_cfg((dir + tr_test::task_file_name(task.addat)).c_str());
            expect_same_record(loaded, as_loaded(task));
        }();
}

// Because execat is written as it is and not as hex, its bytes must be valid UTF-8 made of
// characters that XML 1.0 allows. Anything else makes the writer return -1, and the file saved
// before must survive unchanged.
TEST_F(TaskFile, ExecatThatXmlCannotCarryIsRefused) {
    std::string dir = tr_test::make_store();
    const std::string path = dir + "00000000000000000012.xml";
    const struct {
        const char *execat;
        bool written;
    } cases[] = {
        {"caf\xc3\xa9", true},   {"a\x7f", true},
        {"tab\there", true},     {"\xf0\x9f\x95\x91 2:30", true},
        {"\xe9t\xe9", false},     // not UTF-8
        {"\x01x", false},         // a control character XML 1.0 does not allow
        {"\xc0\xaf", false},      // an overlong form of "/"
        {"\xed\xa0\x80", false},  // a surrogate
        {"\xef\xbf\xbe", false},  // U+FFFE
    };
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE(tr_test::hex_text(c.execat));
            unlink(path.c_str());
            // Puts a good file in place first, so that a refused save has something to lose. The
            // names "before" and "after" tell which of the two records the file holds at the end.
            ASSERT_EQ(sched_xml_create_task_cfg(sample_task(12, "alice", "before")), 0);
            const std::string before = read_file(path);
            sched_task_cfg task = sample_task(12, "alice", "after");
            std::strcpy(task.execat, c.execat);
            EXPECT_EQ(sched_xml_create_task_cfg(task), c.written ? 0 : -1) << c.execat;
            sched_task_cfg loaded = sched_xml_load_task_cfg(path.c_str());
            if (c.written) {
                EXPECT_STREQ(loaded.execat, c.execat);
                EXPECT_STREQ(loaded.task_name, "after");
            } else {
                // Comparing the bytes also catches a file that was rewritten or cut short but
                // would still load.
                EXPECT_EQ(read_file(path), before) << c.execat;
                EXPECT_STREQ(loaded.task_name, "before");
            }
        }();
}

TEST_F(TaskFile, SameAddatReplacesTheFile) {
    std::string dir = tr_test::make_store();
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(5, "alice", "first")), 0);
    // Owner and name differ while addat is the same: addat alone picks the file, and the later
    // save wins.
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(5, "bob", "second")), 0);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"00000000000000000005.xml"});
    sched_task_cfg loaded = sched_xml_load_task_cfg((dir + "00000000000000000005.xml").c_str());
    EXPECT_STREQ(loaded.task_name, "second");
    EXPECT_STREQ(loaded.login_id, "bob");
}

TEST_F(TaskFile, TextsFillingTheirFieldAreCutOnLoad) {
    std::string dir = tr_test::make_store();
    sched_task_cfg task = sample_task(3);
    // No NUL inside the field: the writer takes the field's bytes only.
    std::memset(task.task_name, 'n', sizeof task.task_name);
    std::memset(task.execat, 'e', sizeof task.execat);
    std::memset(task.comment, 'c', sizeof task.comment);
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    const std::string path = dir + "00000000000000000003.xml";
    std::string text = read_file(path);
    // The writer stops at the end of the field when there is no NUL, so all 256 bytes appear as
    // 512 hex digits and execat as its 16 plain characters.
    EXPECT_NE(text.find("<task_name>" + hex_text(std::string(256, 'n')) + "</task_name>"),
              std::string::npos);
    EXPECT_NE(text.find("<execat>" + std::string(16, 'e') + "</execat>"), std::string::npos);

    sched_task_cfg loaded = sched_xml_load_task_cfg(path.c_str());
    // The reader keeps one byte less than the field holds so that the text ends in a NUL: 256
    // becomes 255, 16 becomes 15 and 64 becomes 63.
    EXPECT_EQ(std::string(loaded.task_name), std::string(255, 'n'));
    EXPECT_EQ(std::string(loaded.execat), std::string(15, 'e'));
    EXPECT_EQ(std::string(loaded.comment), std::string(63, 'c'));
    EXPECT_EQ(loaded.sched_type, task.sched_type);  // the next field is intact
    EXPECT_STREQ(loaded.rename, task.rename);
}

TEST_F(TaskFile, ReaderConvertsNumbersLikeStrtol) {
    using Get = long long (*)(const sched_task_cfg &);
    // The getters widen each field to long long, so that one table can check 8-, 32- and 64-bit
    // fields alike.
    const Get status = [](const sched_task_cfg &t) -> long long { return t.status; };
    const Get incremental = [](const sched_task_cfg &t) -> long long { return t.incremental; };
    const Get percent = [](const sched_task_cfg &t) -> long long { return t.percent; };
    const Get recur_date = [](const sched_task_cfg &t) -> long long { return t.recur_date; };
    const Get speed = [](const sched_task_cfg &t) -> long long { return t.speed; };
    const Get size = [](const sched_task_cfg &t) -> long long { return t.size; };
    // Out-of-range numbers are first held to the limits of 32 bits (64 for size), and the 8-bit
    // fields then keep the low byte as a signed value. So 200 is 0xC8, which reads as -56, and 300
    // is 0x12C, which leaves 0x2C, or 44. The value -2147483649 tells the order of the steps: held
    // to 0x80000000 its low byte is 0, while cutting it directly would give -1. When an element is
    // repeated the last one counts, even if it is empty.
    const struct {
        const char *elements;
        Get get;
        long long expected;
    } cases[] = {
        {"<incremental>200</incremental>", incremental, -56},
        {"<percent>300</percent>", percent, 44},
        {"<status> 12abc</status>", status, 12},
        {"<status>abc</status>", status, 0},
        {"<status>\n\t-7</status>", status, -7},
        {"<status>+8</status>", status, 8},
        {"<status>2147483648</status>", status, INT32_MAX},
        {"<status>-2147483649</status>", status, INT32_MIN},
        {"<status>99999999999999999999</status>", status, INT32_MAX},
        {"<status>0x10</status>", status, 0},
        {"<recur_date>-129</recur_date>", recur_date, 127},
        {"<incremental>4294967295</incremental>", incremental, -1},  // INT32_MAX, low byte
        {"<incremental>-2147483649</incremental>", incremental, 0},  // INT32_MIN, low byte
        {"<speed>300</speed>", speed, 300},
        {"<size>-123456789012345</size>", size, -123456789012345LL},
        {"<size>9223372036854775808</size>", size, INT64_MAX},
        {"<size>-99999999999999999999</size>", size, INT64_MIN},
        {"<status>1</status><status>2</status>", status, 2},
        {"<status>1</status><status/>", status, 0},
        {"<Status>4</Status><bogus>5</bogus><status_x>6</status_x>", status, 0},
        {"<status>4<!-- 5 --></status>", status, 4},
        {"<status><![CDATA[ 9]]></status>", status, 9},
    };
    for (const auto &c : cases) {
        sched_task_cfg loaded = load_elements(std::string("<dl_type>1</dl_type>") + c.elements);
        EXPECT_EQ(c.get(loaded), c.expected) << c.elements;
        // Shows that the file was really loaded. Several cases expect 0, which a rejected file
        // would give as well, since it yields the zero record.
        EXPECT_EQ(loaded.dl_type, 1) << c.elements;
    }
}

TEST_F(TaskFile, ReaderScansAddatAsTwentyDigits) {
    // Leading blanks are skipped, at most twenty digits are taken and the scan ends at the first
    // other character. Of 123456789012345678901234 the first twenty digits remain, and "x7" has
    // none to offer, so it gives 0.
    const struct {
        const char *content;
        unsigned long long expected;
    } cases[] = {
        {"00000000001234567890", 1234567890ULL},
        {"  42", 42},
        {"18446744073709551615", UINT64_MAX},
        {"123456789012345678901234", 12345678901234567890ULL},  // 20 characters taken
        {"7x", 7},
        {"x7", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        std::string elements = std::string("<status>1</status><addat>") + c.content + "</addat>";
        sched_task_cfg loaded = load_elements(elements);
        EXPECT_EQ(loaded.addat, c.expected) << c.content;
    }
}

TEST_F(TaskFile, ReaderDecodesTexts) {
    using Get = const char *(*)(const sched_task_cfg &);
    const Get comment = [](const sched_task_cfg &t) -> const char * { return t.comment; };
    const Get charset = [](const sched_task_cfg &t) -> const char * { return t.charset; };
    const Get execat = [](const sched_task_cfg &t) -> const char * { return t.execat; };
    const Get task_name = [](const sched_task_cfg &t) -> const char * { return t.task_name; };
    // A hundred characters make 200 hex digits, more than the 64-byte charset can take, so the
    // case expects the first 63.
    const std::string long_hex = hex_text(std::string(100, 'q'));
    // Hex texts are decoded pair by pair: 6869 gives "hi", a 00 pair ends the text, and the odd
    // last digit of 616 is dropped. execat is not decoded, so "  6869 " keeps its blanks and
    // digits, and long content is cut to 15 characters. A repeated element replaces the earlier
    // text instead of adding to it.
    const struct {
        std::string elements;
        Get get;
        std::string expected;
    } cases[] = {
        {"<comment>6869</comment>", comment, "hi"},
        {"<comment>4A</comment>", comment, "\x2a"},
        {"<comment>610062</comment>", comment, "a"},
        {"<comment>616</comment>", comment, "a"},
        {"<comment><![CDATA[6869]]></comment>", comment, "hi"},
        {"<comment>68<!-- x -->69</comment>", comment, "hi"},
        {"<comment>6869</comment><comment>6a</comment>", comment, "j"},
        {"<charset>" + long_hex + "</charset>", charset, std::string(63, 'q')},
        {"<execat>0123456789abcdefXYZ</execat>", execat, "0123456789abcde"},
        {"<execat>a&amp;b&lt;</execat>", execat, "a&b<"},
        {"<execat>  6869 </execat>", execat, "  6869 "},
        {"<task_name/><comment>61</comment>", task_name, ""},
        // A comment node and a processing instruction are named "comment"
        // too; only elements count.
        {"<!--6869--><status>1</status>", comment, ""},
        {"<comment>6869</comment><!--6a-->", comment, "hi"},
        {"<comment>6869</comment><?comment 6a?>", comment, "hi"},
    };
    for (const auto &c : cases) {
        sched_task_cfg loaded = load_elements(c.elements);
        EXPECT_EQ(std::string(c.get(loaded)), c.expected) << c.elements;
    }
}

TEST_F(TaskFile, ElementsInAnyOrderGiveTheSameRecord) {
    std::string dir = tr_test::make_store();
    sched_task_cfg task = sample_task(77);
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    // Reverse the children of the written file.
    std::string text = read_file(dir + "00000000000000000077.xml");
    std::vector<std::string> children;
    // Both "<schedtask>\n" and "</schedtask>" are 12 characters long, which is why the same number
    // serves as the skip here and as the length compared in the loop.
    size_t begin = text.find("<schedtask>\n") + 12, end;
    while ((end = text.find('\n', begin)) != std::string::npos &&
           text.compare(begin, 12, "</schedtask>") != 0) {
        // Takes one line as one child. This works because the writer puts each element on a line
        // of its own.
        children.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    // Makes sure that the split found every element; a short list would otherwise show up below as
    // a puzzling difference in the record.
    ASSERT_EQ(children.size(), 22u);
    std::string reversed;
    for (auto it = children.rbegin(); it != children.rend(); ++it) reversed += *it + "\n";
    expect_same_record(load_elements(reversed), as_loaded(task));
}

TEST_F(TaskFile, ExternalEntitiesAndDocumentTypesAreNotLoaded) {
    write_file("/tmp/secret", "4c45414b");  // "LEAK"
    write_file("/tmp/outside.dtd", "<!ENTITY e \"4c45414b\">");
    // The first two cases name the file straight from an entity, once as a URL and once as a path.
    // The other two define the entity e only inside the outside DTD, so it can get a value only if
    // that file is read.
    const std::string cases[] = {
        "<!DOCTYPE schedtask [<!ENTITY e SYSTEM \"file:///tmp/secret\">]>\n",
        "<!DOCTYPE schedtask [<!ENTITY e SYSTEM \"/tmp/secret\">]>\n",
        "<!DOCTYPE schedtask SYSTEM \"/tmp/outside.dtd\">\n",
        "<!DOCTYPE schedtask [<!ENTITY % p SYSTEM \"/tmp/outside.dtd\"> %p;]>\n",
    };
    for (const auto &prolog : cases) {
        // The files hold hex digits because comment is decoded from hex: an entity that was
        // expanded would show up as "LEAK". status is not checked, so the reader may either drop
        // the entity or refuse the whole document.
        sched_task_cfg loaded = load_elements("<status>3</status><comment>&e;</comment>", prolog);
        EXPECT_STREQ(loaded.comment, "") << prolog;
    }
}

TEST_F(TaskFile, ReaderMakesNoNetworkRequest) {
    // Non-blocking, so that the accept at the end returns at once when nobody has connected.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the system pick a free one; getsockname then tells
    // which, for use in the URL.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // From here on the kernel queues incoming connections by itself. A connection made during the
    // loads is therefore still found by the accept after them.
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    load_elements("<status>3</status><comment>&e;</comment>",
                  "<!DOCTYPE schedtask SYSTEM \"" + url + "/a.dtd\" [<!ENTITY e SYSTEM \"" + url +
                      "/e\">]>\n");
    // Tries the URL as the path itself too, besides the DTD and the entity inside a document.
    sched_xml_load_task_cfg((url + "/task.xml").c_str());

    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the reader connected to " << url;
    // EAGAIN means an empty queue; any other error would say nothing about whether the reader
    // connected.
    EXPECT_EQ(errno, EAGAIN);
    close(listener);
}

TEST_F(TaskFile, PathIsAFileNameNotAUrl) {
    const std::string document = "<schedtask><status>3</status></schedtask>";
    write_file("/tmp/aA.xml", document);
    // %41 is the URL form of "A". A reader that decoded it would open aA.xml, which exists, and
    // return status 3 instead of the zero record.
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("/tmp/a%41.xml")));
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("file:///tmp/aA.xml")));
    // Proves that the file itself is good, so the two refusals above come from the form of the
    // path.
    EXPECT_EQ(sched_xml_load_task_cfg("/tmp/aA.xml").status, 3);

    // "-" names a file, never standard input.
    int status = tr_test::run_in_child([&] {
        // Runs in a child because replacing standard input and changing the folder affect the
        // whole process. The exit codes from 2 to 4 mean that the setup failed, and 1 means that
        // the load gave a record.
        int fds[2];
        if (pipe(fds) != 0) return 2;
        if (write(fds[1], document.data(), document.size()) != ssize_t(document.size())) return 3;
        // Closing the write end gives standard input an end of file, so a reader that did use it
        // would get the complete document instead of waiting for more.
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        if (chdir("/tmp") != 0) return 4;
        return tr_test::is_zero_record(sched_xml_load_task_cfg("-")) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(TaskFile, UnreadableFilesGiveTheZeroRecord) {
    tr_test::mkdir_p("/tmp/folder.xml");
    const struct {
        const char *what;
        const char *content;  // null: no file
    } cases[] = {
        {"missing file", nullptr},
        {"empty file", ""},
        {"not XML", "speed=0\nstatus=3\n"},
        {"not well-formed", "<schedtask><status>3</status>"},
        {"other root", "<task><status>3</status></task>"},
        {"empty root", "<schedtask/>"},
        {"root with white space only", "<schedtask>\n  \n</schedtask>"},
        {"root with only unknown elements", "<schedtask><state>3</state></schedtask>"},
    };
    // libxml2 reports parse errors on standard error by default. The capture starts before the bad
    // files are loaded, so that the last check can show the reader keeps those messages quiet.
    tr_test::StderrCapture quiet;
    for (const auto &c : cases) {
        const std::string path = "/tmp/case.xml";
        // Removes the file of the previous case; without this the case with null content would
        // read that file.
        unlink(path.c_str());
        if (c.content) write_file(path, c.content);
        EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg(path.c_str()))) << c.what;
    }
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg(nullptr)));
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("/tmp/folder.xml")));
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("")));
    // Not regular files: neither blocks nor reads without end.
    ASSERT_EQ(mkfifo("/tmp/fifo.xml", 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a
    // reader that took either for a file would hang the test here.
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("/tmp/fifo.xml")));
    EXPECT_TRUE(tr_test::is_zero_record(sched_xml_load_task_cfg("/dev/zero")));
    EXPECT_EQ(quiet.finish(), "") << "the library prints no messages";
}

TEST_F(TaskFile, EightBitValuesAreWrittenSigned) {
    std::string dir = tr_test::make_store();
    // 200 and 255 do not fit a signed 8-bit field and load as -56 and -1. They are saved in that
    // signed form, which loads back to the same bytes.
    sched_task_cfg loaded =
        load_elements("<addat>8</addat><incremental>200</incremental><recur_date>255</recur_date>");
    ASSERT_EQ(sched_xml_create_task_cfg(loaded), 0);
    std::string text = read_file(dir + "00000000000000000008.xml");
    EXPECT_NE(text.find("<incremental>-56</incremental>"), std::string::npos);
    EXPECT_NE(text.find("<recur_date>-1</recur_date>"), std::string::npos);
}

TEST_F(TaskFile, WriterNeedsTheConfigurationFolder) {
    tr_test::make_disk('a', false);  // no .systemfile: the folder cannot be made
    // The call must report the failure, and the listing after it shows that no folder or file was
    // left on the disk.
    EXPECT_EQ(sched_xml_create_task_cfg(sample_task(1)), -1);
    EXPECT_EQ(list_dir("/mnt/HD_a4"), std::vector<std::string>{});
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    // lstat looks at the entry itself, so for a symbolic link it gives the mode of the link and
    // not that of its target. The symbolic link test depends on this to see that a regular file
    // took its place.
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(TaskFile, NewFileIsForItsOwnerOnlyWhateverTheUmask) {
    std::string dir = tr_test::make_store();
    const std::string path = dir + "00000000000000000004.xml";
    // A umask of 0777 strips every bit from a newly created file, so 0600 can result only if the
    // mode is set explicitly. The existing modes 0644 and 0666 show that the new file does not
    // take over the old one's rights.
    const struct {
        mode_t umask;
        mode_t existing;  // 0: no file before
    } cases[] = {{0, 0}, {0, 0644}, {022, 0666}, {0777, 0}, {0, 0400}};
    for (const auto &c : cases)
        [&] {
            // The trace prints the modes in decimal, so 022 appears as 18; the messages of the
            // checks below use octal.
            SCOPED_TRACE("umask " + std::to_string(c.umask) + ", file mode " +
                         std::to_string(c.existing));
            unlink(path.c_str());
            if (c.existing) write_file(path, "old", c.existing);
            mode_t old_mask = umask(c.umask);
            int result = sched_xml_create_task_cfg(sample_task(4));
            // The umask belongs to the whole process, so it is put back before any check can leave
            // the lambda.
            umask(old_mask);
            ASSERT_EQ(result, 0) << std::oct << c.umask << " " << c.existing;
            EXPECT_EQ(mode_of(path), 0600u) << std::oct << c.umask << " " << c.existing;
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"00000000000000000004.xml"});
        }();
}

TEST_F(TaskFile, SymbolicLinkIsReplacedNotFollowed) {
    std::string dir = tr_test::make_store();
    write_file("/tmp/target", "untouched");
    ASSERT_EQ(symlink("/tmp/target", (dir + "00000000000000000004.xml").c_str()), 0);
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(4)), 0);
    // Writing through the link would have changed this file.
    EXPECT_EQ(read_file("/tmp/target"), "untouched");
    EXPECT_EQ(mode_of(dir + "00000000000000000004.xml"), 0600u);  // a file now
}

// A small file system of its own mounted over the configuration folder.
class SmallDisk {
public:
    explicit SmallDisk(const std::string &dir) : dir_(dir) {
        // A constructor cannot use ASSERT, which returns from the function, so the result is kept
        // and the test asks mounted(). Whatever the folder held before is hidden while the mount
        // is in place.
        mounted_ = mount("tr-small", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=64k,mode=0700") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree even if something still uses it, so the
        // folder is free for the next case.
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void fill() {
        int fd = open((dir_ + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        char block[4096];
        std::memset(block, 'f', sizeof block);
        // Whole blocks fill the disk quickly until a write fails; single bytes then use up any
        // rest too small for a block.
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    void make_read_only() {
        // Remounting changes the flags of the mount in place, so the task file saved earlier stays
        // there to be compared.
        ASSERT_EQ(mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

TEST_F(TaskFile, FailedSaveLeavesTheOldFileWhole) {
    // Each case names the step that spoils the disk and the entries expected afterwards; filler is
    // the file that fill itself creates.
    const struct {
        const char *what;
        void (SmallDisk::*spoil)();
        std::vector<std::string> left;
    } cases[] = {
        {"disk full", &SmallDisk::fill, {"00000000000000000006.xml", "filler"}},
        {"read-only", &SmallDisk::make_read_only, {"00000000000000000006.xml"}},
    };
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::reset_state();
            std::string dir = tr_test::make_store();
            // Mounted before the old task is saved, as the mount would otherwise hide that file.
            // The object goes out of scope with the lambda, so the disk is unmounted before the
            // next case resets the state.
            SmallDisk disk(dir);
            ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
            const std::string path = dir + "00000000000000000006.xml";
            ASSERT_EQ(sched_xml_create_task_cfg(sample_task(6, "alice", "old task")), 0);
            const std::string before = read_file(path);

            (disk.*c.spoil)();
            // The long name makes the new document differ clearly from the old one, so a save that
            // got through in part would show in the byte comparison.
            sched_task_cfg changed = sample_task(6, "alice", std::string(200, 'n').c_str());
            EXPECT_EQ(sched_xml_create_task_cfg(changed), -1) << c.what;

            EXPECT_EQ(read_file(path), before) << c.what;
            EXPECT_EQ(list_dir(dir), c.left) << c.what << ": no temporary file is left";
            EXPECT_STREQ(sched_xml_load_task_cfg(path.c_str()).task_name, "old task") << c.what;
        }();
}

// A decoded 00 pair ends the text: nothing after it reaches the field, which
// stays zero to its end like the rest of the record.
TEST_F(TaskFile, DecodedNulEndsTheTextOnLoad) {
    const char *elements[] = {
        "<comment>610062</comment>",
        "<comment>6100626364</comment>",
        "<comment>61000000</comment>",
    };
    for (const char *element : elements) {
        SCOPED_TRACE(element);
        sched_task_cfg loaded = load_elements(element);
        sched_task_cfg expected;
        // Sets the padding to zero as well, since the last check compares the whole record byte by
        // byte.
        std::memset(&expected, 0, sizeof expected);
        expected.comment[0] = 'a';
        // Building the string with an explicit length covers the bytes behind the NUL too. In the
        // second case a reader that copied on past the 00 pair would leave "bcd" there, which a
        // plain string comparison would miss.
        EXPECT_EQ(std::string(loaded.comment, sizeof loaded.comment),
                  "a" + std::string(sizeof loaded.comment - 1, '\0'));
        EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof loaded), 0);
    }
}

}  // namespace
