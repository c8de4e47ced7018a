// SPDX-License-Identifier: MIT
// Result files: a test verdict or a configuration verdict left under a key
// in the scratch folder for a caller to collect later.
#pragma once

#include <optional>
#include <string>

#include "taskrover.h"

namespace taskrover {

// The content of a result file that holds kFailedVerdict, for the test child
// that writes it with system calls alone (write_test_verdict gives the same).
inline constexpr char kFailedVerdictText[] = "-1-1";

// The result file of key, or nothing when key names none: a null key, a key
// with a '/' (it would reach outside the scratch folder) or one too long.
// Nothing either while the scratch folder is missing or others control it:
// a verdict there could be forged or swapped, so none is written, read or
// removed.
std::optional<std::string> result_path(const char *key);

// The five operations of the C interface (set_test_result, get_test_result,
// set_cfg_result, get_cfg_result, remove_result), with their results.
int write_test_verdict(const char *key, test_result verdict);
int read_test_verdict(const char *key, test_result *verdict);
int write_cfg_verdict(const char *key, int value);
int read_cfg_verdict(const char *key);
int remove_result_file(const char *key);

}  // namespace taskrover
