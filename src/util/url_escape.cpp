// SPDX-License-Identifier: MIT
#include "util/url_escape.h"

#include <cctype>
#include <cstring>

#include "platform/c_boundary.h"
#include "taskrover.h"
#include "util/hex_digits.h"

namespace taskrover {
namespace {

// strchr also matches the terminating NUL of its set, so without the explicit test a zero byte
// would pass unescaped.
bool passes_unchanged(unsigned char byte) {
    return std::isalnum(byte) || (byte != '\0' && std::strchr("-._~:/[]", byte));
}

bool is_query_character(unsigned char byte) { return byte != '\0' && std::strchr("=?&#", byte); }

}  // namespace

std::optional<std::string> encode_url(bool keep_query, const std::string &text) {
    // Only the part after this slash can keep its query characters: in "/a?b/c?d" with keep_query,
    // the first ? is percent-encoded and the second becomes \?.
    size_t last_slash = text.rfind('/');
    if (last_slash == std::string::npos) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (passes_unchanged(byte)) {
            out += static_cast<char>(byte);
        } else if (keep_query && i > last_slash && is_query_character(byte)) {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            out += '%';
            // High half first: a space, 0x20, gives %20. The second call passes the whole byte and
            // relies on hex_digit using its low four bits.
            out += hex_digit(byte >> 4);
            out += hex_digit(byte);
        }
    }
    return out;
}

char *encode_url_text(int keep_query, const char *text) {
    if (!text) return nullptr;
    std::optional<std::string> encoded = encode_url(keep_query != 0, text);
    return encoded ? malloc_copy(*encoded) : nullptr;
}

std::string without_query_quoting(const std::string &encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        // Unambiguous for encode_url's output, where a backslash in the input was itself
        // percent-encoded. Only the backslash is skipped, and the next round copies the character
        // behind it; a backslash before anything else, or at the end, stays.
        if (encoded[i] == '\\' && i + 1 < encoded.size() &&
            is_query_character(static_cast<unsigned char>(encoded[i + 1])))
            continue;
        out += encoded[i];
    }
    return out;
}

}  // namespace taskrover

extern "C" {

int to_hex(int value) {
    return taskrover::guarded(int('0'), [&] { return int(taskrover::hex_digit(value)); });
}

char *url_string_encode(int keep_query, const char *text) {
    return taskrover::guarded<char *>(nullptr,
                                      [&] { return taskrover::encode_url_text(keep_query, text); });
}

}  // extern "C"
