// SPDX-License-Identifier: MIT
// Character set conversion, by a table of texts and character set names.
#include <cstdlib>
#include <string>

#include "fixtures.h"

namespace {

const char *const kNull = "(null)";

std::string convert(const std::string &text, const char *from, const char *to) {
    return tr_test::take_text(transcharset(text.c_str(), from, to), kNull);
}

TEST(Transcharset, Table) {
    struct {
        const char *text, *from, *to, *expected;
    } cases[] = {
        {"ftp://host/plain.txt", "UTF-8", "ISO-8859-1", "ftp://host/plain.txt"},
        {"plain", "UTF-8", "ASCII", "plain"},
        {"caf\xc3\xa9", "UTF-8", "ISO-8859-1", "caf\xe9"},
        {"caf\xe9", "ISO-8859-1", "UTF-8", "caf\xc3\xa9"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "UTF-8", "GBK", "\xc8\xd5\xb1\xbe"},
        {"", "UTF-8", "ISO-8859-1", ""},
        // The euro sign is not in ISO-8859-1.
        {"price \xe2\x82\xac", "UTF-8", "ISO-8859-1", kNull},
        {"caf\xc3", "UTF-8", "ISO-8859-1", kNull},   // sequence cut short
        {"caf\xc3(", "UTF-8", "ISO-8859-1", kNull},  // broken sequence
        {"\xff", "UTF-8", "ISO-8859-1", kNull},      // no UTF-8 byte at all
        {"plain", "NO-SUCH-CHARSET", "UTF-8", kNull},
        {"plain", "UTF-8", "NO-SUCH-CHARSET", kNull},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert(c.text, c.from, c.to), c.expected)
            << c.text << " " << c.from << " -> " << c.to;
}

// Four bytes per input byte is the whole room: a result that needs exactly
// that still ends with a NUL behind it, one that needs more fails.
TEST(Transcharset, OutputBufferOfFourBytesPerInputByte) {
    char *full = transcharset("ab", "UTF-8", "UTF-32LE");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::string(full, 9), std::string("a\0\0\0b\0\0\0\0", 9));
    std::free(full);
    // With a byte order mark in front, 12 bytes do not fit in 8.
    EXPECT_EQ(convert("ab", "UTF-8", "UTF-32"), kNull);
}

}  // namespace
