// SPDX-License-Identifier: MIT
// Hex text: the form in which a task file holds the record's text fields,
// two lowercase hexadecimal digits per byte.
#pragma once

#include <cstddef>

namespace taskrover {

// The hex text of the first length bytes of data in a zero-filled malloc()ed
// buffer of 2 * length + 1 bytes; null when memory runs out.
char *hex_encode(const char *data, size_t length);

// The value of one hex digit as the decoder takes it: c - '0' for a decimal
// digit, c - 87 for any other character (10..15 for 'a'..'f'). Nothing is
// validated, so "4A" decodes to 0x2A.
constexpr int hex_digit_value(unsigned char c) { return (c >= '0' && c <= '9') ? c - '0' : c - 87; }

// Decodes pairs of text into out, at most capacity - 1 bytes, and ends out
// with a NUL. Stops at the text's NUL, at a decoded NUL byte, or when out is
// full. An unpaired last character is dropped: the text is never read past
// its NUL. Returns the number of bytes written before the NUL.
size_t hex_decode_into(const char *text, char *out, size_t capacity);

// The hex text of a whole NUL-terminated text, malloc()ed; null for a null
// text or when memory runs out.
char *hex_encode_text(const char *text);

// Every pair of text decoded into a zero-filled malloc()ed buffer of L / 2 + 1
// bytes, L the length of text: the bytes after a decoded NUL are decoded as
// well, as the caller may look at them; only the text up to the first NUL
// is the decoded text. Null for a null text or when memory runs out.
char *hex_decode_text(const char *text);

}  // namespace taskrover
