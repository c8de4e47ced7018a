#include "probe/wget_output.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace taskrover {
namespace {

const char *skip_white_space(const char *p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

std::optional<int64_t> http_length_line(const char *line) {
    const char *p = skip_white_space(line);
    if (::strncasecmp(p, "length:", 7) != 0) return std::nullopt;
    return static_cast<int64_t>(std::strtoll(p + 7, nullptr, 10));
}

bool is_http_confirmation(const char *line) {
    return ::strcasecmp(line, "Remote file exists.") == 0 ||
           ::strcasecmp(line, "Remote file exists and could contain further links,") == 0;
}

std::optional<int64_t> ftp_size_line(const char *line) {
    const char *p = skip_white_space(line);
    if (::strncasecmp(p, "==> SIZE ", 9) != 0) return std::nullopt;
    const char *last_space = std::strrchr(p, ' ');
    const char *number = last_space + 1;
    if (!std::isdigit(static_cast<unsigned char>(*number))) return std::nullopt;
    return static_cast<int64_t>(std::strtoll(number, nullptr, 10));
}

bool is_ftp_confirmation(const char *line) {
    const char *p = skip_white_space(line);
    if (!starts_with(p, "File `") && !starts_with(p, "File '")) return false;
    return std::strstr(p + 6, "' exists.") != nullptr;
}

bool is_ftp_folder_failure(const char *line) {
    static const char *const failure_texts[] = {
        "Invalid",          "failed",
        "ERROR",            "Error",
        "No such directory", "Unterminated",
        "Bad port number",  "No route to host",
        "unable to resolve host address", "Connection timed out",
        "Login incorrect",
    };
    for (const char *text : failure_texts)
        if (std::strstr(line, text)) return true;
    return false;
}

}  // namespace taskrover
