// SPDX-License-Identifier: MIT
#include "probe/wget_reason.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>

#include "probe/wget_output.h"
#include "util/url_escape.h"

namespace taskrover {
namespace {

// Texts of wget (and of the C library's resolver and socket errors, which
// it prints after "failed: ") and the reason each gives.
struct FixedText {
    const char *text;
    ReasonKind kind;
};
constexpr FixedText kFixedTexts[] = {
    {"Connection refused", ReasonKind::kConnectionRefused},
    {"unable to resolve host address", ReasonKind::kNameNotResolved},
    {"Name or service not known", ReasonKind::kNameNotResolved},
    {"Temporary failure in name resolution", ReasonKind::kNameNotResolved},
    {"No address associated with hostname", ReasonKind::kNameNotResolved},
    {"Connection timed out", ReasonKind::kTimedOut},
    {"No route to host", ReasonKind::kNoRoute},
    {"Network is unreachable", ReasonKind::kNetworkUnreachable},
    {"Login incorrect", ReasonKind::kLoginIncorrect},
};

// What introduces the status of an HTTP reply: "HTTP request sent, awaiting
// response... 404 Not Found" (and "Proxy request sent, ...").
constexpr const char kAwaitingResponse[] = "awaiting response... ";

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The lines in which wget repeats the request ("--2026-01-01 10:00:00--
// URL", "=> 'name'", "Logging in as USER ..."): names from the request, not
// wget's findings.
bool is_request_echo(const char *line) {
    while (*line == ' ') ++line;
    return starts_with(line, "--") || starts_with(line, "=> ") ||
           starts_with(line, "Logging in as ");
}

std::optional<int> http_status(const char *line) {
    const char *awaiting = std::strstr(line, kAwaitingResponse);
    if (!awaiting) return std::nullopt;
    const char *p = awaiting + sizeof kAwaitingResponse - 1;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(p[i]))) return std::nullopt;
    if (p[3] != '\0' && p[3] != ' ') return std::nullopt;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

std::optional<ReasonKind> fixed_kind(const char *line) {
    // FTP: "No such file 'name'." and "No such directory 'name'.".
    if (starts_with(line, "No such file ")) return ReasonKind::kNoSuchFile;
    if (starts_with(line, "No such directory ")) return ReasonKind::kNoSuchFolder;
    for (const FixedText &fixed : kFixedTexts)
        if (std::strstr(line, fixed.text)) return fixed.kind;
    return std::nullopt;
}

// A line that reports a failure in words of its own: one of the FTP folder
// test's failure texts, or an error in any letter case ("Read error (...)").
bool reports_failure(const char *line) {
    if (is_ftp_folder_failure(line)) return true;
    for (const char *p = line; *p; ++p)
        if (::strncasecmp(p, "error", 5) == 0) return true;
    return false;
}

// The user name and password of url's authority, when it has them.
std::vector<std::string> url_credentials(const std::string &url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    size_t at = authority.rfind('@');
    if (at == std::string::npos) return {};
    std::string userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    std::vector<std::string> parts{userinfo, userinfo.substr(0, colon)};
    if (colon != std::string::npos) parts.push_back(userinfo.substr(colon + 1));
    return parts;
}

}  // namespace

std::vector<std::string> reason_secrets(const std::string &url, const char *password) {
    std::vector<std::string> given;
    if (password && *password) given.emplace_back(password);
    for (const std::string &part : url_credentials(url)) given.push_back(part);
    std::vector<std::string> secrets;
    for (const std::string &secret : given) {
        if (secret.empty()) continue;
        secrets.push_back(secret);
        secrets.push_back(percent_decoded(secret));
        // As the URL handed to wget holds it, and so as wget may echo it.
        if (std::optional<std::string> encoded = encode_url(false, "/" + secret))
            secrets.push_back(encoded->substr(1));
    }
    return secrets;
}

void WgetReasonReader::read(const char *line) {
    if (is_request_echo(line)) return;
    if (std::optional<int> status = http_status(line)) {
        fixed_ = ProbeReason{ReasonKind::kHttpStatus, *status, ""};
        return;
    }
    if (std::optional<ReasonKind> kind = fixed_kind(line)) {
        fixed_ = ProbeReason{*kind, 0, ""};
        return;
    }
    if (reports_failure(line)) failure_line_ = line;
}

ProbeReason WgetReasonReader::reason() const {
    if (fixed_.kind != ReasonKind::kNone) return fixed_;
    if (!failure_line_.empty()) return reason_in_words(failure_line_, secrets_);
    return ProbeReason();
}

}  // namespace taskrover
