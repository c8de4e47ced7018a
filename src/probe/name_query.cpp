// SPDX-License-Identifier: MIT
#include "probe/name_query.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/command_runner.h"
#include "taskrover.h"
#include "util/line_input.h"

namespace taskrover {
namespace {

constexpr size_t kAddressTokenMax = 35;
constexpr size_t kNameTokenMax = 127;
constexpr int kLineBufferSize = 1024;

bool begins_with_nocase(const char *text, const char *prefix) {
    return ::strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

QueryLine read_query_line(const char *line, const char *host_name) {
    QueryLine out;
    if (begins_with_nocase(line, "querying")) return out;
    if (begins_with_nocase(line, "name_query failed")) {
        out.kind = QueryLine::Kind::no_address;
        return out;
    }
    // "<address> <name>": the address runs up to the first space, the name
    // is the next run of non-blank characters after any white space.
    size_t address_length = std::strcspn(line, " ");
    if (address_length == 0 || line[address_length] == '\0') return out;
    const char *name = line + address_length;
    while (std::isspace(static_cast<unsigned char>(*name))) ++name;
    size_t name_length = 0;
    while (name[name_length] != '\0' &&
           !std::isspace(static_cast<unsigned char>(name[name_length])))
        ++name_length;
    if (name_length == 0) return out;
    if (address_length > kAddressTokenMax || name_length > kNameTokenMax) return out;

    size_t host_length = std::strlen(host_name);
    if (host_length > name_length) return out;
    if (::strncasecmp(name, host_name, host_length) != 0) return out;
    out.kind = QueryLine::Kind::address;
    out.address.assign(line, address_length);
    return out;
}

std::optional<std::string> query_address(const char *host_name) {
    // "--" ends nmblookup's options, so a name such as "-A" or "--help" is
    // queried as a name. The C locale keeps the messages that the line
    // rules match untranslated; standard error is not read.
    Command command{{"nmblookup", "--", host_name}, {{"LC_ALL", "C"}}, false};
    std::optional<RunningCommand> running = RunningCommand::start(command);
    if (!running) return std::nullopt;
    char line[kLineBufferSize];
    while (read_line(running->output(), line, kLineBufferSize) >= 0) {
        QueryLine verdict = read_query_line(line, host_name);
        if (verdict.kind == QueryLine::Kind::no_address) return std::nullopt;
        if (verdict.kind == QueryLine::Kind::address) return verdict.address;
    }
    return std::nullopt;
}

char *query_address_text(const char *host_name) {
    if (host_name == nullptr) return nullptr;
    std::optional<std::string> address = query_address(host_name);
    return address ? malloc_copy(*address) : nullptr;
}

}  // namespace taskrover

extern "C" {

char *get_ipstring_by_hostname(const char *host_name) {
    return taskrover::guarded<char *>(nullptr,
                                      [&] { return taskrover::query_address_text(host_name); });
}

}  // extern "C"
