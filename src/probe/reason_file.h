// SPDX-License-Identifier: MIT
// Reason files: why a source test found its source unreachable, left by the
// test helper in TASKROVER_REASON_PREFIX<key> beside the verdict in the
// result file of the same key. A name of that form is never a result file's
// (those all begin with TASKROVER_RESULT_PREFIX, whatever the key), so no
// key's reason can stand where another key's verdict belongs. The reason is
// written before the verdict, so a caller that has found the verdict finds
// its reason too, and is removed with the verdict by remove_result.
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// The name of key's reason file in the scratch folder, or nothing when key
// names none (null, or with a '/': EINVAL) or the name would be longer than
// the file system allows (ENAMETOOLONG): such a test has no reason.
std::optional<std::string> reason_name(const char *key);

// Writes text as key's reason, whole or not at all, as a file of the
// caller's own with mode 0600 (the words may come from a server); false
// when it cannot be written.
bool write_reason(const char *key, const std::string &text);

// Removes key's reason, where there is one.
void remove_reason(const char *key);

// key's reason, read only from a file the library would have made (see
// read_scratch_file), at most kMaxReasonFileBytes of it, every byte outside
// printable ASCII given as \xHH; nothing when there is none or it is empty.
std::optional<std::string> read_reason(const char *key);

// The same as a malloc()ed text, or null (get_test_reason).
char *read_reason_text(const char *key);

// No reason the library writes comes near this.
inline constexpr size_t kMaxReasonFileBytes = 512;

}  // namespace taskrover
