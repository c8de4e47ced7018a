// SPDX-License-Identifier: MIT
// Result files: a verdict left in TASKROVER_RESULT_PREFIX<key> for a
// caller to collect later. A test verdict is "<result><size>" ("04096",
// "0-1", "-1-1"); a configuration verdict is one integer ("0", "-1"). Both
// kinds share the file names, and neither ends with a line end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/c_boundary.h"
#include "platform/scratch_entry.h"
#include "platform/scratch_folder.h"
#include "probe/reason_file.h"
#include "probe/result_file.h"
#include "taskrover.h"

namespace taskrover {
namespace {

// The name part of TASKROVER_RESULT_PREFIX, after the scratch folder's path.
constexpr size_t kFolderPart = sizeof TASKROVER_SCRATCH_FOLDER;  // the folder and its '/'
static_assert(sizeof TASKROVER_RESULT_PREFIX > kFolderPart,
              "result files lie in the scratch folder");
constexpr const char *kResultNamePrefix = TASKROVER_RESULT_PREFIX + kFolderPart;
// A verdict is a few characters; of a larger file only this much is read.
constexpr size_t kMaxResultBytes = 4096;

// Writes a verdict as a file of the caller's own under the key's name,
// whole or not at all, so that a poller in another process sees no file,
// the earlier verdict or the whole new one.
int write_result(const char *key, const std::string &content) {
    std::optional<std::string> name = result_name(key);
    if (!name) return -1;
    return write_scratch_file(*name, content) ? 0 : -1;
}

// The first kMaxResultBytes of key's result file; nothing when there is no
// result file that the library would have made under the name.
std::optional<std::string> read_result(const char *key) {
    std::optional<std::string> name = result_name(key);
    if (!name) return std::nullopt;
    std::string content;
    if (!read_scratch_file(*name, content, kMaxResultBytes)) return std::nullopt;
    return content;
}

// A signed decimal number at text (white space before it skipped), or
// nothing when none stands there or it does not fit the range.
std::optional<long long> number_at(const char *text, long long lowest, long long highest) {
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || value < lowest || value > highest) return std::nullopt;
    return value;
}

std::string test_verdict_text(test_result verdict) {
    char text[32];
    std::snprintf(text, sizeof text, "%d%" PRId64, int(verdict.result), verdict.size);
    return text;
}

}  // namespace

std::optional<std::string> result_name(const char *key) {
    if (key == nullptr || std::strchr(key, '/') != nullptr) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string name = std::string(kResultNamePrefix) + key;
    if (!fits_scratch_folder(name)) return std::nullopt;
    return name;
}

bool result_file_writable(const char *key) {
    std::optional<std::string> name = result_name(key);
    if (!name) return false;
    UniqueFd folder = open_scratch_folder();
    if (!folder) return false;
    if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    if (file_name_use(folder.get(), name->c_str()) == NameUse::kTaken) {
        errno = EEXIST;
        return false;
    }
    return true;
}

int write_test_verdict(const char *key, test_result verdict) {
    return write_test_outcome(key, verdict, "");
}

int write_test_outcome(const char *key, test_result verdict, const std::string &reason) {
    std::optional<std::string> name = result_name(key);
    if (!name) return -1;
    // First the reason, so that whoever finds the verdict finds its reason
    // too; an earlier test's reason must not stand beside this verdict.
    if (reason.empty() || !write_reason(key, reason)) remove_reason(key);
    return write_scratch_file(*name, test_verdict_text(verdict)) ? 0 : -1;
}

int write_cfg_verdict(const char *key, int value) {
    return write_result(key, std::to_string(value));
}

int read_test_verdict(const char *key, test_result *verdict) {
    if (verdict == nullptr) return -1;
    verdict->result = -1;
    verdict->size = -1;
    std::optional<std::string> content = read_result(key);
    if (!content) return -1;
    // The result is one character wide: that is what divides it from the
    // size that follows without a separator. A minus sign cannot start a
    // one-character number, so "-1-1" stops here at -1 and -1.
    signed char result = -1;
    int used = 0;
    if (std::sscanf(content->c_str(), "%1hhd%n", &result, &used) != 1) return 0;
    verdict->result = result;
    // A size too large for 64 bits is no size.
    if (std::optional<long long> size = number_at(content->c_str() + used, INT64_MIN, INT64_MAX))
        verdict->size = *size;
    return 0;
}

int read_cfg_verdict(const char *key) {
    std::optional<std::string> content = read_result(key);
    if (!content) return -1;
    return int(number_at(content->c_str(), INT_MIN, INT_MAX).value_or(-1));
}

int remove_result_file(const char *key) {
    std::optional<std::string> name = result_name(key);
    if (!name) return -1;
    // The verdict first: a reader never finds a verdict whose reason is gone.
    const bool removed = remove_scratch_file(*name);
    const int error = errno;
    remove_reason(key);
    errno = error;
    return removed ? 0 : -1;
}

}  // namespace taskrover

extern "C" {

int set_test_result(const char *id, test_result verdict) {
    return taskrover::guarded(-1, [&] { return taskrover::write_test_verdict(id, verdict); });
}

int get_test_result(const char *id, test_result *verdict) {
    return taskrover::guarded(-1, [&] { return taskrover::read_test_verdict(id, verdict); });
}

int set_cfg_result(const char *id, int value) {
    return taskrover::guarded(-1, [&] { return taskrover::write_cfg_verdict(id, value); });
}

int get_cfg_result(const char *id) {
    return taskrover::guarded(-1, [&] { return taskrover::read_cfg_verdict(id); });
}

int remove_result(const char *id) {
    return taskrover::guarded(-1, [&] { return taskrover::remove_result_file(id); });
}

}  // extern "C"
