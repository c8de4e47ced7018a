// SPDX-License-Identifier: MIT
#include "util/shell_escape.h"

#include <cstring>
#include <string>

#include "platform/c_boundary.h"
#include "taskrover.h"

namespace taskrover {
namespace {

// A fixed table, the same in every locale: printable ASCII outside the
// characters that are harmless in a shell word, and the tab, get a
// backslash; control characters and bytes from 0x7F up pass as they are.
bool needs_backslash(unsigned char byte) {
    if (byte == '\t') return true;
    if (byte < 0x20 || byte > 0x7E) return false;
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z'))
        return false;
    return std::strchr("%+./:_", byte) == nullptr;
}

}  // namespace

char *shell_quote_text(const char *text) {
    if (!text || std::strchr(text, '\n')) return nullptr;
    std::string out;
    out.reserve(std::strlen(text) * 2);
    for (const char *p = text; *p; ++p) {
        if (needs_backslash(static_cast<unsigned char>(*p))) out += '\\';
        out += *p;
    }
    return malloc_copy(out);
}

}  // namespace taskrover

extern "C" {

char *shell_string_encode(const char *text) {
    return taskrover::guarded<char *>(nullptr, [&] { return taskrover::shell_quote_text(text); });
}

}  // extern "C"
