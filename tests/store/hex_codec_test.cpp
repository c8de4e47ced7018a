// SPDX-License-Identifier: MIT
// Hex text: two lowercase digits per byte out, arithmetic pairs back in.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"

namespace {

using tr_test::OwnedText;

TEST(HexCodec, EncodesEveryByteAsTwoLowercaseDigits) {
    const struct {
        const char *text;
        const char *hex;
    } cases[] = {
        {"abc", "616263"}, {"\xff", "ff"},          {"\xe9", "e9"},
        {"", ""},          {"<&>\x01", "3c263e01"}, {"A z", "41207a"},
    };
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE(c.hex);
            OwnedText hex(string_to_hexstring(c.text));
            ASSERT_NE(hex.get(), nullptr) << c.hex;
            EXPECT_STREQ(hex.get(), c.hex);
        }();
}

TEST(HexCodec, DecodesPairsArithmeticallyWithoutValidating) {
    const struct {
        const char *hex;
        std::string text;  // up to the first NUL
    } cases[] = {
        {"616263", "abc"}, {"4A", "\x2a"},  // 16 * ('4' - 48) + ('A' - 87), low 8 bits
        {"FF", "\xdf"},                     // -17 * 16 - 17, low 8 bits
        {"zz", "S"},                        // 35 * 16 + 35 = 595, low 8 bits 0x53
        {"610062", "a"},                    // the pair 00 ends the text
        {"", ""},          {"616", "a"},    // an unpaired last character is dropped
        {"6", ""},
    };
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE(c.hex);
            // An exactly sized copy, so that a read past the NUL is caught by
            // AddressSanitizer.
            OwnedText input(strdup(c.hex));
            OwnedText text(hexstring_to_string(input.get()));
            ASSERT_NE(text.get(), nullptr) << c.hex;
            EXPECT_EQ(std::string(text.get()), c.text) << c.hex;
            EXPECT_EQ(text.get()[std::strlen(c.hex) / 2], '\0') << c.hex << ": last byte of L/2+1";
        }();
}

// Every pair of non-NUL characters decodes to the low 8 bits of
// 16 * value(high) + value(low), value(c) = c - 48 for digits, c - 87 else.
TEST(HexCodec, EveryPairDecodesByTheFormula) {
    auto value = [](int c) { return (c >= '0' && c <= '9') ? c - '0' : c - 87; };
    for (int high = 1; high < 256; ++high) {
        for (int low = 1; low < 256; ++low)
            [&] {
                const char pair[] = {char(high), char(low), '\0'};
                OwnedText text(hexstring_to_string(pair));
                ASSERT_NE(text.get(), nullptr) << high << " " << low;
                unsigned char expected =
                    static_cast<unsigned char>(unsigned(16 * value(high) + value(low)) & 0xFFu);
                ASSERT_EQ(static_cast<unsigned char>(text.get()[0]), expected)
                    << high << " " << low;
            }();
    }
}

TEST(HexCodec, EveryByteValueSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    OwnedText hex(string_to_hexstring(all.c_str()));
    ASSERT_NE(hex.get(), nullptr);
    EXPECT_EQ(std::strlen(hex.get()), 2 * all.size());
    for (const char *p = hex.get(); *p; ++p) EXPECT_TRUE(std::strchr("0123456789abcdef", *p)) << *p;
    OwnedText back(hexstring_to_string(hex.get()));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(std::string(back.get()), all);
}

TEST(HexCodec, NullGivesNull) {
    EXPECT_EQ(string_to_hexstring(nullptr), nullptr);
    EXPECT_EQ(hexstring_to_string(nullptr), nullptr);
}

}  // namespace
