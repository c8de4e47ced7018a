// SPDX-License-Identifier: MIT
// Whether a text may stand in a task file as element content unchanged.
#pragma once

#include <cstddef>

namespace taskrover {

// True when the first length bytes of text are UTF-8 made of characters that
// XML 1.0 allows in content. A text stored as it stands with any other byte
// (a control character, a Latin-1 letter) makes the whole file unreadable.
bool is_xml_text(const char *text, size_t length);

}  // namespace taskrover
