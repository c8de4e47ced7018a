// SPDX-License-Identifier: MIT
#include "probe/wget_output.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "util/hex_digits.h"

namespace taskrover {
namespace {

const char *skip_white_space(const char *p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool starts_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int64_t> http_length_line(const char *line) {
    const char *p = skip_white_space(line);
    if (::strncasecmp(p, "length:", 7) != 0) return std::nullopt;
    const char *number = skip_white_space(p + 7);
    if (!std::isdigit(static_cast<unsigned char>(*number))) return -1;
    return static_cast<int64_t>(std::strtoll(number, nullptr, 10));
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

std::string percent_decoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size()) {
            high = hex_digit_value(text[i + 1]);
            low = hex_digit_value(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

const char *const kFolderFailureTexts[] = {
    "Invalid",
    "failed",
    "ERROR",
    "Error",
    "No such directory",
    "Unterminated",
    "Bad port number",
    "No route to host",
    "unable to resolve host address",
    "Connection timed out",
    "Login incorrect",
};

bool holds_failure_text(const char *text) {
    for (const char *failure : kFolderFailureTexts)
        if (std::strstr(text, failure)) return true;
    return false;
}

}  // namespace

namespace {

// Characters that keep their meaning in a URL only as they are written
// (';', '/', '?', ...): wget leaves their %HH sequences as given.
bool is_reserved_in_url(unsigned char c) { return c && std::strchr(";/?:@&=+$,#[]", c); }

// Characters that wget writes as %HH when it prints a URL: blanks, controls,
// bytes above 0x7F and '"', '%', '<', '>', '\', '^', '`', '{', '|', '}'.
bool is_unsafe_in_url(unsigned char c) {
    return c <= 0x20 || c >= 0x7f || std::strchr("\"%<>\\^`{|}", c);
}

// The URL as wget 1.21.3 prints it: each %HH of a reserved character (and
// %00) as given, of an unsafe one in capitals ("%C3%A4", "%5C"), of any
// other decoded ("%27" as "'"); a '%' that starts no %HH as "%25".
std::string url_as_wget_prints(const std::string &url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool escape = c == '%' && i + 2 < url.size() && hex_digit_value(url[i + 1]) >= 0 &&
                      hex_digit_value(url[i + 2]) >= 0;
        if (escape) {
            c = static_cast<unsigned char>(hex_digit_value(url[i + 1]) * 16 +
                                           hex_digit_value(url[i + 2]));
            if (c == 0 || is_reserved_in_url(c)) {
                out.append(url, i, 3);
                i += 2;
                continue;
            }
            i += 2;
        }
        if ((c == '%' && !escape) || (is_unsafe_in_url(c) && !is_reserved_in_url(c))) {
            out += '%';
            out += static_cast<char>(std::toupper(hex_digit(c >> 4)));
            out += static_cast<char>(std::toupper(hex_digit(c)));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A name as wget prints it inside its messages ("==> CWD (1) /Error-M\303\244rz",
// "No such directory 'a\'b'."): a backslash doubled, controls as C escapes
// or three octal digits, bytes above 0x7E as three octal digits and, inside
// quotes, an apostrophe behind a backslash.
std::string name_as_wget_prints(const std::string &name, bool quoted) {
    std::string out;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\v': out += "\\v"; continue;
        default: break;
        }
        if (c == '\'' && quoted) {
            out += "\\'";
        } else if (c < 0x20 || c >= 0x7f) {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> ftp_request_echoes(const std::string &url, const char *user) {
    std::vector<std::string> names;
    if (user && *user) names.emplace_back(user);
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    // The host (with and without its port) and each name of the path.
    for (bool host = true; start < url.size(); host = false) {
        size_t end = url.find('/', start);
        if (end == std::string::npos) end = url.size();
        std::string part = url.substr(start, end - start);
        if (host) names.push_back(part.substr(0, part.rfind(':')));
        if (!part.empty()) {
            names.push_back(part);
            names.push_back(percent_decoded(part));
        }
        start = end + 1;
    }
    // Each as given and in both of the forms wget prints names in; the URL
    // as given (wget's second try of a URL it re-encoded prints it so),
    // decoded, and as wget prints it.
    std::vector<std::string> echoes{url, percent_decoded(url), url_as_wget_prints(url)};
    for (const std::string &name : names) {
        echoes.push_back(name);
        echoes.push_back(name_as_wget_prints(name, false));
        echoes.push_back(name_as_wget_prints(name, true));
    }
    return echoes;
}

bool is_ftp_folder_failure(const char *line, const std::vector<std::string> &echoes) {
    if (!holds_failure_text(line)) return false;
    std::string text = line;
    // Only echoes that hold a failure text are blanked: blanking any other
    // (a one-letter folder name, say) could cut a real message apart. Longer
    // ones first, so that the URL goes before the names inside it.
    std::vector<const std::string *> blanked;
    for (const auto &echo : echoes)
        if (!echo.empty() && holds_failure_text(echo.c_str())) blanked.push_back(&echo);
    std::stable_sort(blanked.begin(), blanked.end(),
                     [](const std::string *a, const std::string *b) {
                         return a->size() > b->size();
                     });
    for (const std::string *echo : blanked)
        for (size_t at = text.find(*echo); at != std::string::npos; at = text.find(*echo, at))
            text.replace(at, echo->size(), echo->size(), ' ');
    return holds_failure_text(text.c_str());
}

}  // namespace taskrover
