// SPDX-License-Identifier: MIT
#include "probe/reason_file.h"

#include <cerrno>
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/scratch_entry.h"
#include "platform/scratch_folder.h"
#include "taskrover.h"
#include "util/hex_digits.h"

namespace taskrover {
namespace {

// The name part of TASKROVER_REASON_PREFIX, after the scratch folder's path.
constexpr size_t kFolderPart = sizeof TASKROVER_SCRATCH_FOLDER;  // the folder and its '/'
static_assert(sizeof TASKROVER_REASON_PREFIX > kFolderPart,
              "reason files lie in the scratch folder");
constexpr const char *kReasonNamePrefix = TASKROVER_REASON_PREFIX + kFolderPart;
// Only its writer may read what a server said.
constexpr mode_t kReasonMode = 0600;

// text with every byte outside printable ASCII as \xHH: what the library
// writes passes unchanged, anything else cannot reach a terminal raw.
std::string printable_ascii(const std::string &text) {
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += hex_digit(c >> 4);
            out += hex_digit(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> reason_name(const char *key) {
    if (key == nullptr || std::strchr(key, '/') != nullptr) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string name = std::string(kReasonNamePrefix) + key;
    if (!fits_scratch_folder(name)) return std::nullopt;
    return name;
}

bool write_reason(const char *key, const std::string &text) {
    std::optional<std::string> name = reason_name(key);
    return name && write_scratch_file(*name, text, kReasonMode);
}

void remove_reason(const char *key) {
    if (std::optional<std::string> name = reason_name(key)) remove_scratch_file(*name);
}

std::optional<std::string> read_reason(const char *key) {
    std::optional<std::string> name = reason_name(key);
    if (!name) return std::nullopt;
    std::string content;
    if (!read_scratch_file(*name, content, kMaxReasonFileBytes) || content.empty())
        return std::nullopt;
    return printable_ascii(content);
}

char *read_reason_text(const char *key) {
    std::optional<std::string> reason = read_reason(key);
    return reason ? malloc_copy(*reason) : nullptr;
}

}  // namespace taskrover

extern "C" {

char *get_test_reason(const char *id) {
    return taskrover::guarded<char *>(nullptr, [&] { return taskrover::read_reason_text(id); });
}

}  // extern "C"
