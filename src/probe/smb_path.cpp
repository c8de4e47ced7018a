// SPDX-License-Identifier: MIT
#include "probe/smb_path.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "platform/c_boundary.h"
#include "probe/name_query.h"

namespace taskrover {
namespace {

constexpr size_t kFieldCapacity = sizeof(smb_path_parts{}.host) - 1;

// One field of the path: the characters from *cursor up to (not including)
// the first stop character or the end of the text.
std::string_view take_until(const char *&cursor, const char *stops) {
    const char *start = cursor;
    cursor += std::strcspn(cursor, stops);
    return std::string_view(start, static_cast<size_t>(cursor - start));
}

bool store_field(std::string_view value, char (&field)[256]) {
    // A part that does not fit is refused rather than cut: a shortened share
    // or path would name something else on the server.
    if (value.size() > kFieldCapacity) return false;
    if (!value.empty()) std::memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
    return true;
}

// sscanf's %d without storing: optional blanks, an optional sign, digits.
bool skip_decimal(const char *&cursor) {
    while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
    if (*cursor == '+' || *cursor == '-') ++cursor;
    if (!std::isdigit(static_cast<unsigned char>(*cursor))) return false;
    while (std::isdigit(static_cast<unsigned char>(*cursor))) ++cursor;
    return true;
}

}  // namespace

bool reads_as_dotted_quad(const char *host) {
    const char *cursor = host;
    for (int number = 0; number < 4; ++number) {
        if (number > 0 && *cursor++ != '.') return false;
        if (!skip_decimal(cursor)) return false;
    }
    return true;
}

bool split_smb_path(const char *smb_path, smb_path_parts &parts) {
    if (std::strncmp(smb_path, "//", 2) != 0 || std::strcmp(smb_path, "//") == 0) return false;

    // The pattern //host/share/path: host and share at least one character
    // each, the path whatever stands after the third slash up to a line feed.
    const char *cursor = smb_path + 2;
    std::string_view host = take_until(cursor, "/");
    if (host.empty() || *cursor != '/') return false;
    ++cursor;
    std::string_view share = take_until(cursor, "/");
    if (share.empty()) return false;
    std::string_view share_path;
    if (*cursor == '/') {
        ++cursor;
        share_path = take_until(cursor, "\n");
    }
    // Only one trailing slash goes: "album//" stays "album/".
    if (!share_path.empty() && share_path.back() == '/') share_path.remove_suffix(1);

    if (!store_field(host, parts.host) || !store_field(share, parts.share) ||
        !store_field(share_path, parts.share_path))
        return false;

    if (!reads_as_dotted_quad(parts.host)) {
        std::optional<std::string> address = query_address(parts.host);
        if (address && address->size() <= kFieldCapacity) store_field(*address, parts.host);
    }
    return true;
}

std::string doubled_commas(const std::string &password) {
    std::string out;
    out.reserve(password.size() + 8);
    for (char c : password) {
        out.push_back(c);
        if (c == ',') out.push_back(',');
    }
    return out;
}

int split_smb_path_into(const char *smb_path, smb_path_parts *parts) {
    if (smb_path == nullptr || parts == nullptr) return -1;
    return split_smb_path(smb_path, *parts) ? 0 : -1;
}

char *doubled_commas_text(const char *password) {
    if (password == nullptr) return nullptr;
    return malloc_copy(doubled_commas(password));
}

}  // namespace taskrover

extern "C" {

int parse_smb_path(const char *smb_path, smb_path_parts *parts) {
    return taskrover::guarded(-1, [&] { return taskrover::split_smb_path_into(smb_path, parts); });
}

char *double_passwd_comma(const char *password) {
    return taskrover::guarded<char *>(nullptr,
                                      [&] { return taskrover::doubled_commas_text(password); });
}

}  // extern "C"
