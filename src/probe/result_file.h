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

// The name of key's result file in the scratch folder, or nothing when key
// names none: a null key or one with a '/' (it would reach outside the
// scratch folder; errno EINVAL), or one that makes a name longer than the
// file system allows (ENAMETOOLONG).
std::optional<std::string> result_name(const char *key);

// Whether a verdict under key could be written now: true, or false with
// errno ENAMETOOLONG or EINVAL (key names no result file), ENOENT, ENOTDIR
// or EPERM (the scratch folder fails its check), EACCES (the caller may not
// write the scratch folder), EEXIST (the name holds something that is not
// the caller's own regular file, which no verdict of the caller's replaces).
bool result_file_writable(const char *key);

// The five operations of the C interface (set_test_result, get_test_result,
// set_cfg_result, get_cfg_result, remove_result), with their results. A test
// verdict written here has no reason: an earlier one of key is removed.
// remove_result_file removes key's reason with the verdict.
int write_test_verdict(const char *key, test_result verdict);
int read_test_verdict(const char *key, test_result *verdict);
// The test helper's write: reason (when not empty) into key's reason file,
// then the verdict, as write_test_verdict; a reason that cannot be written
// (its name too long, say) is left out, and the verdict written all the same.
int write_test_outcome(const char *key, test_result verdict, const std::string &reason);
int write_cfg_verdict(const char *key, int value);
int read_cfg_verdict(const char *key);
int remove_result_file(const char *key);

}  // namespace taskrover
