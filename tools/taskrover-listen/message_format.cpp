// SPDX-License-Identifier: MIT
#include "message_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

namespace taskrover_listen {
namespace {

// Turns one decoded message into one line, as text or JSON, and leaves the newline to the caller.
// Both forms branch alike: problems first, then path messages, and the task record is read only
// for what remains. Its fields are picked one by one, so a new field has to be added to both
// forms. Text values pass through quoted in the text form, while the JSON form leaves escaping to
// the library.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    // The bound N keeps the read inside the field even when its last byte is not a zero.
    return std::string(field, ::strnlen(field, N));
}

std::string quoted(const std::string &text) {
    std::string out = "\"";
    // Unsigned, so that byte 0xc3 is printed as \xc3; a negative char would widen to ffffffc3.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            // Backslash, x, two digits and the closing zero fill the five bytes exactly.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

const char *problem_name(const DecodedMessage &message) {
    return message.kind == DecodedMessage::Kind::unknown_code ? "unknown-code" : "bad-length";
}

}  // namespace

std::string format_text_line(const DecodedMessage &message) {
    std::string line;
    auto add_number = [&](const char *key, long long value) {
        line += ' ';
        line += key;
        line += '=';
        line += std::to_string(value);
    };
    auto add_text = [&](const char *key, const std::string &value) {
        line += ' ';
        line += key;
        line += '=';
        line += quoted(value);
    };
    if (message.is_problem()) {
        // Assigned without a leading space, because add_number and add_text each put one before
        // their key.
        line = problem_name(message);
        add_number("code", message.code);
        add_number("length", message.length);
        line += " skipped=" + std::to_string(message.skipped);
        return line;
    }
    line = command_name(message.code);
    add_number("length", message.length);
    if (message.kind == DecodedMessage::Kind::path) {
        add_text("path", message.path);
        return line;
    }
    const sched_task_cfg &task = message.record;
    add_text("task_name", field_text(task.task_name));
    add_text("login_id", field_text(task.login_id));
    add_text("src", field_text(task.src));
    add_text("dst", field_text(task.dst));
    add_text("rename", field_text(task.rename));
    add_number("sched_type", task.sched_type);
    add_number("dl_type", task.dl_type);
    add_number("status", task.status);
    // to_string takes addat in its own type here; add_number would convert it to long long first.
    line += " addat=" + std::to_string(task.addat);
    return line;
}

std::string format_json_line(const DecodedMessage &message) {
    // The ordered variant keeps the keys in the order they are set below.
    nlohmann::ordered_json object;
    if (message.is_problem()) {
        object["problem"] = problem_name(message);
        object["code"] = message.code;
        object["length"] = message.length;
        object["skipped"] = message.skipped;
    } else {
        object["command"] = command_name(message.code);
        object["code"] = message.code;
        object["length"] = message.length;
        if (message.kind == DecodedMessage::Kind::path) {
            object["path"] = message.path;
        } else {
            const sched_task_cfg &task = message.record;
            object["task_name"] = field_text(task.task_name);
            object["login_id"] = field_text(task.login_id);
            object["src"] = field_text(task.src);
            object["dst"] = field_text(task.dst);
            object["rename"] = field_text(task.rename);
            object["sched_type"] = task.sched_type;
            object["dl_type"] = task.dl_type;
            object["status"] = task.status;
            object["addat"] = task.addat;
        }
    }
    // Indent -1 keeps the object on one line, and replace stops dump from throwing on bytes that
    // are not valid UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace taskrover_listen
