// SPDX-License-Identifier: MIT
#include "task_table.h"

#include <algorithm>
#include <sstream>

#include "task_fields.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

// The order here is also that of the header row, of the cells built in task_table() and of
// kTerminalCap, so a column is added at the same place in all four; kColumns stays last because it
// is their count.
enum Column : size_t {
    kName,
    kFile,
    kOwner,
    kType,
    kStatus,
    kDone,
    kSpeed,
    kSize,
    kSource,
    kDestination,
    kColumns
};

// The widest a free-text cell is shown on a terminal, in columns; 0: whole.
constexpr size_t kTerminalCap[kColumns] = {32, 0, 16, 0, 0, 0, 0, 0, 48, 32};

constexpr char kEllipsis[] = "\xe2\x80\xa6";  // "…", one column

// The bytes of the unit of shown that starts at at: an escape of
// printable() or one UTF-8 character.
size_t unit_length(const std::string &shown, size_t at) {
    // A backslash followed by x opens a four-byte escape such as \x1b; any other, such as \\, is
    // two bytes.
    if (shown[at] == '\\') return shown.compare(at, 2, "\\x") == 0 ? 4 : 2;
    unsigned char lead = static_cast<unsigned char>(shown[at]);
    // The lead byte tells the length: 0xe2, which starts "…", gives 3.
    size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // Keeps a character broken off at the end within the text.
    return std::min(length, shown.size() - at);
}

}  // namespace

std::string cut_to_width(const std::string &shown, size_t columns) {
    if (columns == 0 || screen_width(shown) <= columns) return shown;
    std::string out;
    size_t used = 0;
    for (size_t at = 0; at < shown.size();) {
        size_t length = unit_length(shown, at);
        std::string unit = shown.substr(at, length);
        size_t width = screen_width(unit);
        // With columns 5, "abcdefg" becomes "abcd…": at "e" 4 + 1 + 1 exceeds 5. A wide character
        // that would overrun is dropped whole, so the result can be a column short.
        if (used + width + 1 > columns) break;  // the ellipsis takes one
        out += unit;
        used += width;
        at += length;
    }
    return out + kEllipsis;
}

std::string task_table(const std::vector<ListedTask> &tasks, bool capped) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"NAME", "FILE", "OWNER", "TYPE", "STATUS", "DONE", "SPEED", "SIZE", "SOURCE",
                    "DESTINATION"});
    for (const ListedTask &listed : tasks) {
        const sched_task_cfg &t = *listed.task;
        rows.push_back({printable(field_text(t.task_name)), listed.file,
                        printable(field_text(t.login_id)), std::to_string(t.sched_type),
                        status_text(t.status), std::to_string(t.percent) + "%",
                        size_text(t.speed) + "/s", size_text(t.size), printable(field_text(t.src)),
                        printable(field_text(t.dst))});
        // Cut before the widths are measured below, so that a long text does not widen its column;
        // a cap of 0 leaves the cell whole.
        if (capped)
            for (size_t i = 0; i < kColumns; ++i)
                rows.back()[i] = cut_to_width(rows.back()[i], kTerminalCap[i]);
    }
    // The header row counts too, so an empty list still gets aligned headings.
    std::vector<size_t> width(kColumns, 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < kColumns; ++i) width[i] = std::max(width[i], screen_width(row[i]));
    std::ostringstream out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < kColumns; ++i) {
            line += row[i];
            // Padded by screen columns, since bytes would misalign non-ASCII text. The width is
            // the column's maximum, so the unsigned subtraction cannot wrap; the last column gets
            // no trailing blanks.
            if (i + 1 < kColumns) line += std::string(width[i] - screen_width(row[i]) + 2, ' ');
        }
        out << line << '\n';
    }
    return out.str();
}

std::string task_total_line(size_t shown, size_t removed_left_out) {
    std::string line = plural(static_cast<long long>(shown), "task", "tasks");
    if (removed_left_out > 0)
        line += "; " +
                plural(static_cast<long long>(removed_left_out), "removed task", "removed tasks") +
                " not shown (--removed shows " + (removed_left_out == 1 ? "it" : "them") + ")";
    return line + "\n";
}

}  // namespace taskrover_cli
