// SPDX-License-Identifier: MIT
// The result file's name, for the code that writes a verdict without the
// C interface (the test child when its helper cannot be started).
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// The result file of key, or nothing when key names none: a null key, a key
// with a '/' (it would reach outside the scratch folder) or one too long.
// Nothing either while the scratch folder is missing or others control it:
// a verdict there could be forged or swapped, so none is written, read or
// removed.
std::optional<std::string> result_path(const char *key);

}  // namespace taskrover
