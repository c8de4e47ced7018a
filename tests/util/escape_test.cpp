// SPDX-License-Identifier: MIT
// URL and shell escaping and the hexadecimal digit, by tables.
#include <clocale>
#include <cstdlib>
#include <string>

#include "fixtures.h"

namespace {

using tr_test::take_text;

// Checks the hexadecimal digit, the URL encoder and the shell encoder against tables, then what a
// change of locale does to the encoders. The two helpers pass each result through take_text, so a
// refused text shows up in the tables as (null). Letters of the current locale pass the URL
// encoder unchanged, while the shell encoder gives the same bytes in each locale tried.
std::string url(int keep_query, const std::string &text) {
    return take_text(url_string_encode(keep_query, text.c_str()));
}
std::string shell(const std::string &text) { return take_text(shell_string_encode(text.c_str())); }

// Higher bits are ignored: 0x3C keeps 12 and gives c, and -1 has all its low bits set, so it gives
// f.
TEST(ToHex, LowFourBitsAsLowercaseDigit) {
    struct {
        int value;
        int digit;
    } cases[] = {{0, '0'}, {9, '9'}, {10, 'a'}, {15, 'f'}, {0x1F, 'f'}, {0x3C, 'c'}, {-1, 'f'}};
    for (const auto &c : cases) EXPECT_EQ(to_hex(c.value), c.digit) << c.value;
}

TEST(UrlStringEncode, ByteTable) {
    struct {
        // With 1, the characters ?, =, & and # behind the last slash get a backslash; before that
        // slash they still become percent escapes. In x=y/page?a=1 the first = turns into %3d and
        // the second into \=.
        int keep_query;
        const char *text, *expected;
    } cases[] = {
        {0, "http://host/my file.txt", "http://host/my%20file.txt"},
        {0, "ftp://[::1]:2121/a-b_c.d~e", "ftp://[::1]:2121/a-b_c.d~e"},
        {0, "http://host/%41@b", "http://host/%2541%40b"},
        {0, "http://host/caf\xc3\xa9", "http://host/caf%c3%a9"},
        {0, "http://host/\x01\x7f\xff", "http://host/%01%7f%ff"},
        {0, "http://host/page?a=1&b=2#f", "http://host/page%3fa%3d1%26b%3d2%23f"},
        {1, "http://host/page?a=1&b=2#f", "http://host/page\\?a\\=1\\&b\\=2\\#f"},
        {1, "http://host/x=y/page?a=1", "http://host/x%3dy/page\\?a\\=1"},
        // A slash inside the query moves the point from which it is kept.
        {1, "http://host/a?b=c/d&e", "http://host/a%3fb%3dc/d\\&e"},
        {1, "http://host/a+b;c$'\"`\\", "http://host/a%2bb%3bc%24%27%22%60%5c"},
        {1, "/", "/"},
        {0, "no slash", "(null)"},
        {1, "no slash?a=1", "(null)"},
        {0, "", "(null)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(url(c.keep_query, c.text), c.expected) << c.keep_query << " " << c.text;
}

// The shell drops a backslash together with the newline after it, so that escape could not carry a
// newline; a text holding one gives null instead.
TEST(ShellStringEncode, ByteTable) {
    struct {
        const char *text, *expected;
    } cases[] = {
        {"", ""},
        {"my file name", "my\\ file\\ name"},
        {"%+./:_09AZaz", "%+./:_09AZaz"},
        {" !\"#$&'()*,-;<=>?@[\\]^`{|}~",
         "\\ \\!\\\"\\#\\$\\&\\'\\(\\)\\*\\,\\-\\;\\<\\=\\>\\?\\@\\[\\\\\\]\\^\\`\\{\\|\\}\\~"},
        {"a\tb", "a\\\tb"},
        {"\x01\r\x1f\x7f", "\x01\r\x1f\x7f"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9\\ \xff"},
        {"line\nfeed", "(null)"},
        {"\n", "(null)"},
    };
    for (const auto &c : cases) EXPECT_EQ(shell(c.text), c.expected) << c.text;
    EXPECT_EQ(shell_string_encode(nullptr), nullptr);
}

TEST(ShellStringEncode, TwentySevenPrintablesGetABackslash) {
    int escaped = 0;
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        std::string out = shell(std::string(1, static_cast<char>(byte)));
        // Two bytes mean a backslash and the character. Of 95 printable characters, 62 letters and
        // digits and the six in %+./:_ stay bare, which leaves 27.
        escaped += out.size() == 2;
    }
    EXPECT_EQ(escaped, 27);
}

// A single-byte locale in which 0xE9 is a letter, built for the test; empty
// when the machine cannot build it.
std::string latin1_locale() {
    tr_test::mkdir_p("/tmp/locales");
    if (std::system("localedef -i fr_FR -f ISO-8859-1 /tmp/locales/fr_FR.ISO-8859-1 "
                    ">/dev/null 2>&1") != 0)
        return "";
    // glibc searches this folder for locales, so it must be set before the caller's setlocale.
    setenv("LOCPATH", "/tmp/locales", 1);
    return "fr_FR.ISO-8859-1";
}

class EscapingLocaleTest : public tr_test::SandboxTest {
protected:
    void TearDown() override {
        // Locale and environment belong to the whole process, and the test can leave early by a
        // skip or a failed assertion, so they are reset here.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

TEST_F(EscapingLocaleTest, UrlLettersFollowTheLocaleShellTableDoesNot) {
    // Newline is left out because it would turn the whole shell result into null, and NUL because
    // it would end the text.
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '\n') every_byte += static_cast<char>(byte);
    std::string shell_in_c = shell(every_byte);
    EXPECT_EQ(url(0, "http://h/caf\xe9"), "http://h/caf%e9");

    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(shell(every_byte), shell_in_c);

    std::string name = latin1_locale();
    if (name.empty() || !std::setlocale(LC_ALL, name.c_str()))
        GTEST_SKIP() << "no ISO-8859-1 locale could be built here (localedef)";
    EXPECT_EQ(shell(every_byte), shell_in_c);
    // Letters of the locale in force pass unchanged.
    EXPECT_EQ(url(0, "http://h/caf\xe9"), "http://h/caf\xe9");
}

}  // namespace
