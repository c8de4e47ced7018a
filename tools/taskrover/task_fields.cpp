#include "task_fields.h"

#include <algorithm>
#include <sstream>

#include "store_location.h"

namespace taskrover_cli {

bool is_zero_record(const sched_task_cfg &task) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&task);
    return std::all_of(bytes, bytes + sizeof task, [](unsigned char b) { return b == 0; });
}

std::string status_text(int status) {
    switch (status) {
    case 5: return "removed";
    case 6: return "stopped";
    default: return std::to_string(status);
    }
}

nlohmann::json task_json(const sched_task_cfg &task) {
    return nlohmann::json{
        {"file", task_file_name(task.addat)},
        {"task_name", field_text(task.task_name)},
        {"login_id", field_text(task.login_id)},
        {"sched_type", task.sched_type},
        {"status", task.status},
        {"dl_type", task.dl_type},
        {"src", field_text(task.src)},
        {"src_user", field_text(task.src_user)},
        {"dst", field_text(task.dst)},
        {"dst_user", field_text(task.dst_user)},
        {"rename", field_text(task.rename)},
        {"charset", field_text(task.charset)},
        {"comment", field_text(task.comment)},
        {"execat", field_text(task.execat)},
        {"size", task.size},
        {"addat", task.addat},
        {"incremental", task.incremental},
        {"recur_type", task.recur_type},
        {"recur_date", task.recur_date},
        {"percent", task.percent},
        {"speed", task.speed},
    };
}

std::string json_line(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string task_table(const std::vector<sched_task_cfg> &tasks) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"NAME", "FILE", "OWNER", "TYPE", "STATUS", "SOURCE", "DESTINATION", "SIZE"});
    for (const auto &t : tasks) {
        rows.push_back({printable(field_text(t.task_name)), task_file_name(t.addat),
                        printable(field_text(t.login_id)), std::to_string(t.sched_type),
                        status_text(t.status), printable(field_text(t.src)),
                        printable(field_text(t.dst)), std::to_string(t.size)});
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    std::ostringstream out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
        }
        out << line << '\n';
    }
    return out.str();
}

std::string task_details(const sched_task_cfg &task,
                         const std::vector<std::pair<std::string, std::string>> &extra) {
    auto secret = [](const char *field) { return field[0] ? "set" : "not set"; };
    std::vector<std::pair<std::string, std::string>> lines = {
        {"name", printable(field_text(task.task_name))},
        {"file", task_file_name(task.addat)},
        {"owner", printable(field_text(task.login_id))},
        {"kind", task.dl_type == 1 ? "folder" : task.dl_type == 0 ? "file" : std::to_string(task.dl_type)},
        {"schedule type", std::to_string(task.sched_type)},
        {"status", status_text(task.status)},
        {"source", printable(field_text(task.src))},
        {"source user", printable(field_text(task.src_user))},
        {"source password", secret(task.src_passwd)},
        {"destination", printable(field_text(task.dst))},
        {"destination user", printable(field_text(task.dst_user))},
        {"destination password", secret(task.dst_passwd)},
        {"rename", printable(field_text(task.rename))},
        {"charset", printable(field_text(task.charset))},
        {"comment", printable(field_text(task.comment))},
        {"execat", printable(field_text(task.execat))},
        {"size", std::to_string(task.size)},
        {"added at", std::to_string(task.addat)},
        {"percent", std::to_string(task.percent)},
        {"speed", std::to_string(task.speed)},
        {"incremental", std::to_string(task.incremental)},
        {"recur type", std::to_string(task.recur_type)},
        {"recur date", std::to_string(task.recur_date)},
    };
    lines.insert(lines.end(), extra.begin(), extra.end());
    size_t width = 0;
    for (const auto &l : lines) width = std::max(width, l.first.size());
    std::string out;
    for (const auto &l : lines)
        out += l.first + std::string(width - l.first.size() + 2, ' ') + l.second + '\n';
    return out;
}

}  // namespace taskrover_cli
