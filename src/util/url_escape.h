// SPDX-License-Identifier: MIT
// Percent-encoding of download URLs, in the form the source tests hand them
// to wget.
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// Every byte outside the letters and digits of the current locale and
// - . _ ~ : / [ ] becomes %xx. With keep_query, = ? & # after the last
// slash are kept, each behind a backslash (the quoting a shell word needs).
// nullopt when text holds no slash.
std::optional<std::string> encode_url(bool keep_query, const std::string &text);

// encode_url for a C text, malloc()ed; null when text is null, holds no
// slash or memory runs out.
char *encode_url_text(int keep_query, const char *text);

// The URL as a shell would pass it on after reading the quoted word that
// encode_url(true, ...) made: the backslash before = ? & # removed.
std::string without_query_quoting(const std::string &encoded);

}  // namespace taskrover
