// SPDX-License-Identifier: MIT
// The lowercase hexadecimal digits, one table for every writer of hex: the
// percent-encoding of URLs, to_hex and the hex text of task files.
#pragma once

namespace taskrover {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The digit of the low four bits of value; the other bits are ignored.
constexpr char hex_digit(int value) { return kHexDigits[value & 0xF]; }

}  // namespace taskrover
