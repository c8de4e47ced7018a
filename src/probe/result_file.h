// The result file's name, for the code that writes a verdict without the
// C interface (the test child when its helper cannot be started).
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// The result file of key, or nothing when key names none: a null key, a key
// with a '/' (it would reach outside the scratch folder) or one too long.
std::optional<std::string> result_path(const char *key);

}  // namespace taskrover
