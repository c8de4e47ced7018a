// SPDX-License-Identifier: MIT
// Character set conversion through the C library's iconv.
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// text converted from from_charset to to_charset in one iconv call into a
// buffer of four bytes per input byte; nullopt when iconv knows neither name
// or the pair, the text is no valid from_charset text, to_charset lacks one
// of its characters, or the result needs more than that buffer.
std::optional<std::string> convert_charset(const char *text, const char *from_charset,
                                           const char *to_charset);

// The same conversion into a malloc()ed text (see transcharset); null
// also for a null argument.
char *convert_into_buffer(const char *text, const char *from_charset, const char *to_charset);

}  // namespace taskrover
