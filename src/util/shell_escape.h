// SPDX-License-Identifier: MIT
// Backslash quoting of a text for a shell word.
#pragma once

namespace taskrover {

// text with a backslash before each character that needs one in a shell
// word, malloc()ed; null for a null text, one with a line feed, or no
// memory (see shell_string_encode).
char *shell_quote_text(const char *text);

}  // namespace taskrover
