// SPDX-License-Identifier: MIT
#include "probe/ftp_listing.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "probe/wget_output.h"

namespace taskrover {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// A size column: decimal digits; -1 when the number does not fit.
int64_t size_of(std::string_view digits) {
    int64_t value = 0;
    for (char c : digits) {
        if (value > (INT64_MAX - (c - '0')) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The first words of a line (runs of blanks between them), each a view
// into the line; at most kWords of them.
constexpr size_t kWords = 12;
struct Words {
    std::array<std::string_view, kWords> word;
    size_t count = 0;
};

Words first_words(std::string_view line) {
    Words words;
    size_t at = 0;
    while (words.count < kWords) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at == line.size()) break;
        size_t end = at;
        while (end < line.size() && !is_blank(line[end])) ++end;
        words.word[words.count++] = line.substr(at, end - at);
        at = end;
    }
    return words;
}

// Where word (a view into line) ends, as an offset into line.
size_t end_of(std::string_view line, std::string_view word) {
    return size_t(word.data() - line.data()) + word.size();
}

// "drwxr-xr-x", "-rw-r--r--+" (an ACL), "lrwxrwxrwx.", ...
bool is_unix_mode(std::string_view word) {
    if (word.size() < 10 || !std::strchr("-dlbcpsD", word[0])) return false;
    for (size_t i = 1; i < 10; ++i)
        if (!std::strchr("-rwxsStTlL", word[i])) return false;
    for (size_t i = 10; i < word.size(); ++i)
        if (!std::strchr("+.@", word[i])) return false;
    return true;
}

bool is_month(std::string_view word) {
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (word.size() != 3) return false;
    for (const char *month : kMonths)
        if (::strncasecmp(word.data(), month, 3) == 0) return true;
    return false;
}

bool is_day(std::string_view word) {
    return (word.size() == 1 || word.size() == 2) && all_digits(word) && size_of(word) >= 1 &&
           size_of(word) <= 31;
}

// "14:55", "9:05", "14:55:07" (hours, minutes and perhaps seconds), or
// "2025": a year.
bool is_time_or_year(std::string_view word) {
    if (word.size() == 4 && all_digits(word)) return true;
    size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    if (!all_digits(word.substr(0, colon))) return false;
    std::string_view rest = word.substr(colon + 1);
    return (rest.size() == 2 && all_digits(rest)) ||
           (rest.size() == 5 && rest[2] == ':' && all_digits(rest.substr(0, 2)) &&
            all_digits(rest.substr(3)));
}

std::optional<ListingEntry> parse_unix_line(std::string_view line, const Words &words) {
    if (words.count < 6 || !is_unix_mode(words.word[0])) return std::nullopt;
    // mode, links, owner, [group,] size, month, day, time or year, name: the
    // date is found by its form, so that a missing group column or an owner
    // named like a month changes nothing.
    for (size_t month = 4; month + 2 < words.count; ++month) {
        if (!is_month(words.word[month]) || !is_day(words.word[month + 1]) ||
            !is_time_or_year(words.word[month + 2]) || !all_digits(words.word[month - 1]))
            continue;
        // ls puts one blank between the time and the name; the name is the
        // rest of the line, blanks and all.
        size_t start = end_of(line, words.word[month + 2]) + 1;
        if (start >= line.size()) return std::nullopt;
        ListingEntry entry{line.substr(start), ListingKind::other, size_of(words.word[month - 1])};
        switch (words.word[0][0]) {
        case '-': entry.kind = ListingKind::file; break;
        case 'd': entry.kind = ListingKind::folder; break;
        case 'l':
            entry.kind = ListingKind::link;
            entry.name = entry.name.substr(0, entry.name.find(" -> "));
            break;
        default: break;
        }
        if (entry.name.empty()) return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

// "12-25-26" or "12-25-2026".
bool is_dos_date(std::string_view word) {
    if (word.size() != 8 && word.size() != 10) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        bool dash = i == 2 || i == 5;
        if (dash ? word[i] != '-' : !is_digit(word[i])) return false;
    }
    return true;
}

// "10:00AM", "9:05pm", "22:00".
bool is_dos_time(std::string_view word) {
    if (word.size() > 2 && (::strncasecmp(word.data() + word.size() - 2, "AM", 2) == 0 ||
                            ::strncasecmp(word.data() + word.size() - 2, "PM", 2) == 0))
        word.remove_suffix(2);
    size_t colon = word.find(':');
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 &&
           all_digits(word.substr(0, colon)) && word.size() - colon == 3 &&
           all_digits(word.substr(colon + 1));
}

std::optional<ListingEntry> parse_dos_line(std::string_view line, const Words &words) {
    if (words.count < 4 || !is_dos_date(words.word[0]) || !is_dos_time(words.word[1]))
        return std::nullopt;
    std::string_view column = words.word[2];
    ListingEntry entry{{}, ListingKind::folder, -1};
    if (all_digits(column)) {
        entry.kind = ListingKind::file;
        entry.size = size_of(column);
    } else if (column.size() != 5 || ::strncasecmp(column.data(), "<DIR>", 5) != 0) {
        return std::nullopt;
    }
    // The name starts after the blanks that follow the size or <DIR>.
    size_t start = end_of(line, column);
    while (start < line.size() && is_blank(line[start])) ++start;
    entry.name = line.substr(start);
    if (entry.name.empty()) return std::nullopt;
    return entry;
}

}  // namespace

std::optional<ListingEntry> parse_listing_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Words words = first_words(line);
    if (words.count == 0) return std::nullopt;
    if (std::optional<ListingEntry> unix_entry = parse_unix_line(line, words)) return unix_entry;
    return parse_dos_line(line, words);
}

std::optional<ListingEntry> find_listing_entry(std::string_view listing, std::string_view name) {
    if (name.empty()) return std::nullopt;
    while (!listing.empty()) {
        size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        // Only a line that holds the name can be its entry: most lines are
        // passed over without being parsed.
        if (line.find(name) == std::string_view::npos) continue;
        std::optional<ListingEntry> entry = parse_listing_line(line);
        if (entry && entry->name == name) return entry;
    }
    return std::nullopt;
}

std::string ftp_listed_name(const std::string &url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t slash = url.find('/', start);
    if (slash == std::string::npos) return "";
    std::string last = url.substr(url.rfind('/') + 1);
    // wget resolves "a/b/." and "a/b/.." to the folders "a/b/" and "a/".
    if (last == "." || last == "..") return "";
    return percent_decoded(last);
}

}  // namespace taskrover
