// SPDX-License-Identifier: MIT
#include "task_fields.h"

#include <locale.h>
#include <time.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "store_location.h"
#include "text_output.h"

namespace taskrover_cli {

// Compares the raw object representation, so padding bytes count too: a record passes only if its
// whole memory was zeroed, not merely its fields.
bool is_zero_record(const sched_task_cfg &task) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&task);
    return std::all_of(bytes, bytes + sizeof task, [](unsigned char b) { return b == 0; });
}

// Codes without a name give nullopt rather than a placeholder, so each caller picks its own
// fallback: status_text prints the number and task_json writes null.
std::optional<std::string> status_name(int status) {
    switch (status) {
    case TASKROVER_STATUS_REMOVED: return "removed";
    case TASKROVER_STATUS_STOPPED: return "stopped";
    default: return std::nullopt;
    }
}

std::string status_text(int status) {
    return status_name(status).value_or("status " + std::to_string(status));
}

// Follows the same contract as status_name; only 0 and 1 have names, and kind_text turns a 2 into
// "dl_type 2".
std::optional<std::string> kind_name(int dl_type) {
    switch (dl_type) {
    case 0: return "file";
    case 1: return "folder";
    default: return std::nullopt;
    }
}

std::string kind_text(int dl_type) {
    return kind_name(dl_type).value_or("dl_type " + std::to_string(dl_type));
}

// Accepts milliseconds or seconds and tells them apart by size. The two ranges can't overlap,
// since the lowest millisecond value (946684800000) is far above the highest second value. So
// 1700000000123 is read as milliseconds and keeps ".123", while 1700000000 is read as seconds.
// Anything else, 0 included, gives an empty string, which callers must replace with their own
// fallback.
std::string added_at_text(unsigned long long addat) {
    const unsigned long long from = 946684800ULL, to = 4102444800ULL;  // 2000 to 2100
    time_t seconds;
    // Stays -1 for a value in seconds, so no fraction is printed; a real remainder of 0 still
    // prints ".000".
    int millis = -1;
    if (addat >= from * 1000 && addat < to * 1000) {
        seconds = static_cast<time_t>(addat / 1000);
        millis = static_cast<int>(addat % 1000);
    } else if (addat >= from && addat < to) {
        seconds = static_cast<time_t>(addat);
    } else {
        return "";
    }
    struct tm local;
    if (!localtime_r(&seconds, &local)) return "";
    char when[64], zone[16];
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    strftime(zone, sizeof zone, "%z", &local);  // +hhmm, shown as +hh:mm
    std::string out = when;
    if (millis >= 0) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03d", millis);
        out += ms;
    }
    std::string z = zone;
    // Turns "+0530" into "+05:30"; a zone text of any other length is left as it is.
    if (z.size() == 5) z.insert(3, ":");
    return out + z;
}

std::string size_text(long long bytes) {
    if (bytes < 0) return "unknown";
    if (bytes < 1024) return plural(bytes, "byte", "bytes");
    static const char *units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    // Starts below the first index because the first division moves to KiB. Values under 1024 have
    // already returned, so the loop runs at least once and the index is valid below. For example,
    // 1536 becomes "1.5 KiB".
    int unit = -1;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Gives the rename with the source's extension added when the task is a file and the rename has no
// dot: "report" with source "/a/b.txt" becomes "report.txt". In all other cases the rename comes
// back unchanged.
std::string rename_sent(const sched_task_cfg &task) {
    std::string rename = field_text(task.rename), src = field_text(task.src);
    if (task.dl_type != 0 || rename.empty() || rename.find('.') != std::string::npos) return rename;
    size_t slash = src.rfind('/');
    if (slash == std::string::npos) return rename;
    // Looks for the dot only in the last path component, so one in a folder name is not taken for
    // an extension.
    std::string last = src.substr(slash);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos) return rename;
    std::string out = rename + last.substr(dot);
    // Keeps the result within the record's own field, leaving one byte for the terminator. The cut
    // is at the end, so the added extension is shortened first.
    if (out.size() >= sizeof task.rename) out.resize(sizeof task.rename - 1);
    return out;
}

size_t screen_width(const std::string &text) {
    // The count runs in a UTF-8 locale of its own, for this thread only:
    // a process-wide setlocale would change the character classes that the
    // library uses for its own work.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte character
        // counts once.
        size_t n = 0;  // no such locale: one column per character
        for (unsigned char c : text) n += (c & 0xc0) != 0x80;
        return n;
    }
    // The previous thread locale must be put back before returning, so the loop has no early exit.
    locale_t before = uselocale(utf8);
    size_t width = 0;
    mbstate_t state = {};
    const char *at = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc;
        size_t n = mbrtowc(&wc, at, left, &state);
        // An invalid or cut-off sequence takes one column and one byte is skipped. The state is
        // reset because it can't be relied on after a failed conversion.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            state = mbstate_t{};
            n = 1;
            width += 1;
        } else {
            // A null character reports length 0; without this step the loop would never advance.
            if (n == 0) n = 1;
            // Wide characters add 2 and combining marks 0; the -1 for unprintable characters is
            // also counted as 0.
            int w = wcwidth(wc);
            width += w > 0 ? static_cast<size_t>(w) : 0;
        }
        at += n;
        left -= n;
    }
    uselocale(before);
    return width;
}

namespace {

nlohmann::json name_or_null(const std::optional<std::string> &name) {
    return name ? nlohmann::json(*name) : nlohmann::json(nullptr);
}

}  // namespace

// Raw codes stay next to their readable forms, so an unnamed status or an unreadable time loses
// nothing. Passwords appear only as set or not set, and a negative size becomes null.
nlohmann::json task_json(const sched_task_cfg &task, const std::string &file) {
    std::string added = added_at_text(task.addat);
    return nlohmann::json{
        {"file", file},
        {"task_name", field_text(task.task_name)},
        {"login_id", field_text(task.login_id)},
        {"sched_type", task.sched_type},
        {"status", task.status},
        {"status_name", name_or_null(status_name(task.status))},
        {"dl_type", task.dl_type},
        {"kind", name_or_null(kind_name(task.dl_type))},
        {"src", field_text(task.src)},
        {"src_user", field_text(task.src_user)},
        {"src_password_set", task.src_passwd[0] != '\0'},
        {"dst", field_text(task.dst)},
        {"dst_user", field_text(task.dst_user)},
        {"dst_password_set", task.dst_passwd[0] != '\0'},
        {"rename", field_text(task.rename)},
        {"rename_sent", rename_sent(task)},
        {"charset", field_text(task.charset)},
        {"comment", field_text(task.comment)},
        {"execat", field_text(task.execat)},
        {"size", task.size >= 0 ? nlohmann::json(task.size) : nlohmann::json(nullptr)},
        {"addat", task.addat},
        {"added_at", added.empty() ? nlohmann::json(nullptr) : nlohmann::json(added)},
        {"incremental", task.incremental},
        {"recur_type", task.recur_type},
        {"recur_date", task.recur_date},
        {"percent", task.percent},
        {"speed", task.speed},
    };
}

// An indent of -1 keeps the output on one line. The replace handler substitutes U+FFFD for invalid
// UTF-8, where the default handler would throw.
std::string json_line(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string task_details(const sched_task_cfg &task, const std::string &file,
                         const std::vector<std::pair<std::string, std::string>> &extra) {
    auto secret = [](const char *field) { return field[0] ? "set" : "not set"; };
    std::string added = added_at_text(task.addat);
    std::string rename = printable(field_text(task.rename)), sent = printable(rename_sent(task));
    if (sent != rename) rename += " (sent as " + sent + ")";
    // Rows are collected before printing because the column width depends on the longest label.
    // Sizes from 1024 up also show the exact byte count, since size_text rounds them.
    std::vector<std::pair<std::string, std::string>> lines = {
        {"name", printable(field_text(task.task_name))},
        {"file", file},
        {"owner", printable(field_text(task.login_id))},
        {"kind", kind_text(task.dl_type)},
        {"schedule type", std::to_string(task.sched_type)},
        {"status", status_text(task.status)},
        {"source", printable(field_text(task.src))},
        {"source user", printable(field_text(task.src_user))},
        {"source password", secret(task.src_passwd)},
        {"destination", printable(field_text(task.dst))},
        {"destination user", printable(field_text(task.dst_user))},
        {"destination password", secret(task.dst_passwd)},
        {"rename", rename},
        {"charset", printable(field_text(task.charset))},
        {"comment", printable(field_text(task.comment))},
        {"execat", printable(field_text(task.execat))},
        {"size", size_text(task.size) +
                     (task.size >= 1024 ? " (" + plural(task.size, "byte", "bytes") + ")" : "")},
        {"added at", added.empty() ? std::to_string(task.addat) : added},
        {"percent", std::to_string(task.percent) + "%"},
        {"speed", size_text(task.speed) + "/s"},
        {"incremental", std::to_string(task.incremental)},
        {"recur type", std::to_string(task.recur_type)},
        {"recur date", std::to_string(task.recur_date)},
    };
    // Must come before the width is measured, so that the caller's labels line up with the rest.
    lines.insert(lines.end(), extra.begin(), extra.end());
    size_t width = 0;
    // Counts bytes, which equal columns for ASCII labels. With "destination password" (20) as the
    // longest, "name" is followed by 18 spaces.
    for (const auto &l : lines) width = std::max(width, l.first.size());
    std::string out;
    for (const auto &l : lines)
        out += l.first + std::string(width - l.first.size() + 2, ' ') + l.second + '\n';
    return out;
}

}  // namespace taskrover_cli
