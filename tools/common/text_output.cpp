// SPDX-License-Identifier: MIT
#include <cstdio>
#include <string>

#include "text_output.h"

namespace taskrover_cli {

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t utf8_sequence(const std::string &text, size_t at) {
    // char may be signed, and bytes from 0x80 up would then compare as negative.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed; this must precede the reads
    // of the later bytes.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    // Only the second byte has a narrowed range; the third and fourth may be anything from 80 to
    // BF.
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
    return length;
}

void append_escape(std::string &out, unsigned char b) {
    // Four characters and the terminator fit with room to spare.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    out += hex;
}

}  // namespace

std::string printable(const std::string &text) {
    std::string out;
    // Only a first guess, as each escaped byte grows to four characters.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[at]);
        size_t length = utf8_sequence(text, at);
        if (length == 0) {
            append_escape(out, b);
            // One byte only, so that the next is judged on its own: E2 82 41 becomes \xE2\x82A,
            // and the A survives.
            ++at;
        } else if (length == 1) {
            // Newlines and tabs are escaped here too, which keeps the result on one line.
            if (b < 0x20 || b == 0x7f)
                append_escape(out, b);
            else if (b == '\\')
                out += "\\\\";
            else
                out += text[at];
            ++at;
        } else {
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            if (b == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
                // Both bytes are escaped, so U+0085 shows as \xC2\x85.
                append_escape(out, b);
                append_escape(out, static_cast<unsigned char>(text[at + 1]));
            } else {
                out.append(text, at, length);
            }
            at += length;
        }
    }
    return out;
}

std::string plural(long long count, const char *one, const char *many) {
    // Only exactly 1 takes the singular; 0 and negative counts take the plural.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace taskrover_cli
