// SPDX-License-Identifier: MIT
#include "store/hex_codec.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/c_boundary.h"
#include "taskrover.h"
#include "util/hex_digits.h"

namespace taskrover {
namespace {

// hex_digit_value of every byte, modulo 256: all that the low 8 bits of
// 16 * high + low depend on.
constexpr std::array<uint8_t, 256> make_digit_values() {
    std::array<uint8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = uint8_t(unsigned(hex_digit_value(uint8_t(c))) & 0xFFu);
    return values;
}

constexpr std::array<uint8_t, 256> kDigitValues = make_digit_values();

// The low 8 bits of the arithmetic value, whatever the characters are. The
// arithmetic form for whole texts, where the compiler turns the loop into
// vector code; the table form for the short fields of a task file.
unsigned char decode_pair(unsigned char high, unsigned char low) {
    return static_cast<unsigned char>(
        static_cast<unsigned>(16 * hex_digit_value(high) + hex_digit_value(low)) & 0xFFu);
}

unsigned char decode_pair_by_table(unsigned char high, unsigned char low) {
    return static_cast<unsigned char>((unsigned(kDigitValues[high]) << 4) + kDigitValues[low]);
}

}  // namespace

char *hex_encode(const char *data, size_t length) {
    if (length > (SIZE_MAX - 1) / 2) return nullptr;
    char *out = static_cast<char *>(std::calloc(2 * length + 1, 1));
    if (!out) return nullptr;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(data[i]);
        out[2 * i] = kHexDigits[byte >> 4];
        out[2 * i + 1] = kHexDigits[byte & 0x0F];
    }
    return out;
}

size_t hex_decode_into(const char *text, char *out, size_t capacity) {
    if (capacity == 0) return 0;
    size_t written = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (written + 1 < capacity && p[0] != '\0' && p[1] != '\0') {
        unsigned char byte = decode_pair_by_table(p[0], p[1]);
        if (byte == 0) break;
        out[written++] = static_cast<char>(byte);
        p += 2;
    }
    out[written] = '\0';
    return written;
}

char *hex_encode_text(const char *text) {
    if (!text) return nullptr;
    return hex_encode(text, std::strlen(text));
}

char *hex_decode_text(const char *text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    char *out = static_cast<char *>(std::calloc(length / 2 + 1, 1));
    if (!out) return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length / 2; ++i)
        out[i] = static_cast<char>(decode_pair(p[2 * i], p[2 * i + 1]));
    return out;
}

}  // namespace taskrover

extern "C" {

char *string_to_hexstring(const char *text) {
    return taskrover::guarded<char *>(nullptr, [&] { return taskrover::hex_encode_text(text); });
}

char *hexstring_to_string(const char *text) {
    return taskrover::guarded<char *>(nullptr, [&] { return taskrover::hex_decode_text(text); });
}

}  // extern "C"
