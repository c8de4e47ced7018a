// SPDX-License-Identifier: MIT
#include "source_checks.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "text_output.h"

namespace taskrover_cli {

namespace {

// Judges a download source by its text and finds out whether a test of it could run here.
// source_kind sorts by the first characters, while url_parts splits whatever is written like a
// URL, which also catches misspelled schemes that source_kind counts as local. source_problem uses
// both views and returns the first reason for refusal, an empty text meaning that it found none.
// missing_for_test goes by the kind and searches PATH through find_on_path. The functions share no
// state.
bool begins_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The host part of an SMB source, "//host/...".
std::string smb_host(const std::string &source) {
    // The search starts behind the two leading slashes, so source must hold at least two
    // characters; callers pass only sources of kind Smb. In "//nas/media" the slash is found at 5,
    // and 5 - 2 = 3 characters give "nas".
    size_t end = source.find('/', 2);
    return source.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

// The scheme and the authority (user, password, host, port) of a URL, or
// nothing for a source that is no URL.
struct UrlParts {
    std::string scheme, authority;
};
std::optional<UrlParts> url_parts(const std::string &source) {
    size_t scheme_end = source.find("://");
    if (!begins_with(source, "http") && !begins_with(source, "ftp") &&
        !(scheme_end != std::string::npos && scheme_end > 0 && source[0] != '/'))
        return std::nullopt;
    UrlParts parts;
    parts.scheme = scheme_end == std::string::npos ? source : source.substr(0, scheme_end);
    if (scheme_end == std::string::npos) return parts;
    size_t host_at = scheme_end + 3;
    size_t host_end = source.find('/', host_at);
    parts.authority = source.substr(host_at, host_end == std::string::npos ? std::string::npos
                                                                           : host_end - host_at);
    return parts;
}

}  // namespace

const char *const kCredentialsInUrl =
    "the URL holds a user name or password; give the user with --src-user and the password in "
    "TASKROVER_SRC_PASSWORD (or at the prompt) instead";

bool url_holds_credentials(const std::string &source) {
    std::optional<UrlParts> parts = url_parts(source);
    return parts && parts->authority.find('@') != std::string::npos;
}

SourceKind source_kind(const std::string &source) {
    if (begins_with(source, "//")) return SourceKind::Smb;
    if (begins_with(source, "http")) return SourceKind::Http;
    if (begins_with(source, "ftp")) return SourceKind::Ftp;
    return SourceKind::Local;
}

bool has_control_byte(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string source_problem(const std::string &source, bool folder) {
    if (source.empty()) return "the source is empty";
    if (has_control_byte(source)) return "the source holds a control character";
    SourceKind kind = source_kind(source);
    if (std::optional<UrlParts> url = url_parts(source)) {
        const std::string &scheme = url->scheme;
        if (scheme != "ftp" && scheme != "http" && scheme != "https")
            return "unknown kind of source \"" + printable(scheme.substr(0, 16)) +
                   "\" (ftp://, http://, https://, //host/share/path or a local path)";
        if (url->authority.find('@') != std::string::npos) return kCredentialsInUrl;
        if (url->authority.empty()) return "the URL names no host";
        bool slash = source.back() == '/';
        if (scheme == "ftp" && folder && !slash)
            return "an FTP folder is written with a final '/' (" + printable(source) + "/)";
        if (scheme == "ftp" && !folder && slash)
            return "an FTP file is written without a final '/' (use --folder for a folder)";
        if (scheme != "ftp" && folder) return "HTTP sources can only be files, not folders";
        return "";
    }
    if (kind == SourceKind::Smb) {
        std::string host = smb_host(source);
        // The share begins behind two slashes, the host and one more slash: 2 + 3 + 1 = 6 for
        // "//nas/media/x". For "//nas" that lies past the length of 5, where substr would throw,
        // so the share is left empty instead.
        size_t share_at = 2 + host.size() + 1;
        std::string share = share_at <= source.size() ? source.substr(share_at) : "";
        share = share.substr(0, share.find('/'));
        if (host.empty() || share.empty())
            return "an SMB source is written //host/share or //host/share/path";
        return "";
    }
    if (source[0] != '/') return "a local source is an absolute path (beginning with '/')";
    return "";
}

std::string find_on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the length itself so that an empty last entry is visited too. With
    // "/bin:" the second round starts at 5, the length, and yields an empty directory, which by
    // PATH convention means the current one.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string missing_for_test(const std::string &source) {
    switch (source_kind(source)) {
    case SourceKind::Http:
    case SourceKind::Ftp:
        if (find_on_path("wget").empty()) return "the test needs wget, and there is none on PATH";
        return "";
    case SourceKind::Smb: {
        if (geteuid() != 0) return "an SMB test mounts the share, which needs root";
        struct in_addr address;
        // A dotted IPv4 address converts with result 1; any other host, such as "nas", is taken
        // for a name that has to be looked up.
        if (inet_pton(AF_INET, smb_host(source).c_str(), &address) != 1 &&
            find_on_path("nmblookup").empty())
            return "an SMB host given by name needs nmblookup, and there is none on PATH";
        return "";
    }
    case SourceKind::Local: return "";
    }
    return "";
}

}  // namespace taskrover_cli
