// SPDX-License-Identifier: MIT
// Result files: a verdict left in TASKROVER_RESULT_PREFIX<key> for a
// caller to collect later. A test verdict is "<result><size>" ("04096",
// "0-1", "-1-1"); a configuration verdict is one integer ("0", "-1"). Both
// kinds share the file names, and neither ends with a line end.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/c_boundary.h"
#include "platform/file_read.h"
#include "platform/path.h"
#include "platform/scratch_folder.h"
#include "probe/result_file.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr const char kResultPrefix[] = TASKROVER_RESULT_PREFIX;
// The longest path of a result file; a longer key names no result file.
constexpr size_t kMaxResultPath = 511;
// A verdict is a few characters; anything larger is no result file.
constexpr size_t kMaxResultBytes = 4096;

}  // namespace

std::optional<std::string> result_path(const char *key) {
    if (key == nullptr) return std::nullopt;
    std::string_view id(key);
    if (id.find('/') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> path = join_bounded(kResultPrefix, id, kMaxResultPath);
    if (!path || !scratch_folder_usable()) return std::nullopt;
    return path;
}

namespace {

// A poller in another process must see no file, the earlier verdict or the
// whole new one: the verdict is written to a new file in the scratch folder
// and renamed into place. That also replaces a symbolic link planted at the
// name instead of writing through it. The file gets the access rights an
// ordinary create would give it (0666 less the umask). A verdict in /tmp is
// not meant to outlive a power cut, so nothing is synced.
int write_result(const char *key, const std::string &content) {
    std::optional<std::string> path = result_path(key);
    if (!path) return -1;
    AtomicWriteOptions options;
    options.mode = 0666;
    options.apply_umask = true;
    options.durable = false;
    return write_file_atomically(*path, content, options) ? 0 : -1;
}

// The contents of key's result file, read only from a regular file: a FIFO
// or a device planted under the name must not block or feed the caller.
std::optional<std::string> read_result(const char *key) {
    std::optional<std::string> path = result_path(key);
    if (!path) return std::nullopt;
    std::string content;
    if (!read_regular_file(path->c_str(), content, kMaxResultBytes)) return std::nullopt;
    return content;
}

std::string test_verdict_text(test_result verdict) {
    char text[32];
    std::snprintf(text, sizeof text, "%d%" PRId64, int(verdict.result), verdict.size);
    return text;
}

}  // namespace

int write_test_verdict(const char *key, test_result verdict) {
    return write_result(key, test_verdict_text(verdict));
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
    long long size = -1;
    if (std::sscanf(content->c_str() + used, "%lld", &size) == 1) verdict->size = size;
    return 0;
}

int read_cfg_verdict(const char *key) {
    std::optional<std::string> content = read_result(key);
    if (!content) return -1;
    int value = -1;
    if (std::sscanf(content->c_str(), "%d", &value) != 1) return -1;
    return value;
}

int remove_result_file(const char *key) {
    std::optional<std::string> path = result_path(key);
    if (!path) return -1;
    return ::unlink(path->c_str()) == 0 ? 0 : -1;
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
