// SPDX-License-Identifier: MIT
// Text the tool shows: names and values from the command line or a task
// file made safe for one terminal line, and counts with their words.
#pragma once

#include <string>

namespace taskrover_cli {

// Text from the command line or from a task file, made safe to show on one
// line of a terminal: control bytes (C0, DEL, the C1 controls U+0080 to
// U+009F) and bytes that are not UTF-8 become \xHH; a backslash becomes "\\"
// so that the escapes cannot be confused with the text.
std::string printable(const std::string &text);

// "1 byte", "2 bytes": count and the word in the right number.
std::string plural(long long count, const char *one, const char *many);

}  // namespace taskrover_cli
