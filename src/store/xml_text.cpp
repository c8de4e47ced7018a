// SPDX-License-Identifier: MIT
// The check for texts that go into a task file without hex coding.
#include "store/xml_text.h"

#include <cstdint>

namespace taskrover {

bool is_xml_text(const char *text, size_t length) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        uint32_t c = *p++;
        int more = 0;        // continuation bytes that follow
        uint32_t least = 0;  // the smallest value of that length
        if (c >= 0xF0 && c < 0xF8) {
            c &= 0x07;
            more = 3;
            least = 0x10000;
        } else if (c >= 0xE0 && c < 0xF0) {
            c &= 0x0F;
            more = 2;
            least = 0x800;
        } else if (c >= 0xC0 && c < 0xE0) {
            c &= 0x1F;
            more = 1;
            least = 0x80;
        } else if (c >= 0x80) {
            return false;
        }
        for (; more > 0; --more) {
            if (p == end || (*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c < least) return false;  // an overlong form
        bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
    }
    return true;
}

}  // namespace taskrover
