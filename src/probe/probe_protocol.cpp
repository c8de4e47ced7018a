// SPDX-License-Identifier: MIT
#include "probe/probe_protocol.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace taskrover {
namespace {

// The length goes in front, so a text needs no escaping: "abc" becomes "3:abc". A present but
// empty text becomes "0:", which stays distinct from the '-' of a missing one.
void put_text(std::string &out, const std::optional<std::string> &text) {
    if (!text) {
        out += '-';
        return;
    }
    out += std::to_string(text->size());
    out += ':';
    out += *text;
}

// Reads one field from the front of data; false when it is malformed.
bool take_text(std::string_view &data, std::optional<std::string> &text) {
    if (!data.empty() && data.front() == '-') {
        data.remove_prefix(1);
        text.reset();
        return true;
    }
    size_t length = 0, digits = 0;
    while (digits < data.size() && data[digits] >= '0' && data[digits] <= '9') {
        if (digits == 9) return false;  // longer than any request may be
        // At most nine digits get here, so length stays below 10^9 and cannot wrap even a 32-bit
        // size_t.
        length = length * 10 + static_cast<size_t>(data[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits >= data.size() || data[digits] != ':') return false;
    data.remove_prefix(digits + 1);
    // substr would silently shorten the text to what is left, so a length beyond the data must
    // fail first.
    if (length > data.size()) return false;
    text = std::string(data.substr(0, length));
    data.remove_prefix(length);
    return true;
}

}  // namespace

std::string encode_probe_request(const ProbeRequest &request) {
    std::string fields;
    put_text(fields, request.source);
    put_text(fields, std::to_string(request.dl_type));
    put_text(fields, request.user);
    put_text(fields, request.password);
    put_text(fields, request.server_source);
    std::string out;
    // Source "a" with dl_type 0 and the rest missing gives the fields "1:a1:0---", nine bytes, so
    // the result is "9:1:a1:0---".
    put_text(out, fields);
    return out;
}

std::optional<std::string> read_probe_request(int fd) {
    size_t length = 0, digits = 0;
    for (;;) {
        // One byte per read, so that nothing after the ':' is consumed along with the length.
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return std::nullopt;
        if (c == ':' && digits > 0) break;
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    // Checked before the string is allocated, as nine digits could otherwise ask for almost a
    // gigabyte.
    if (length > kProbeRequestMax) return std::nullopt;
    std::string fields(length, '\0');
    size_t got = 0;
    // A pipe may hand over fewer bytes than asked for, so reading goes on until length is reached;
    // an end before that is a failure.
    while (got < length) {
        ssize_t n = ::read(fd, &fields[got], length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return fields;
}

std::optional<ProbeRequest> decode_probe_request(std::string_view data) {
    std::optional<std::string> source, dl_type;
    ProbeRequest request;
    // The order must match encode_probe_request, since fields carry no names. Source and dl_type
    // may not be missing, and leftover bytes fail the whole request.
    if (!take_text(data, source) || !source || !take_text(data, dl_type) || !dl_type ||
        !take_text(data, request.user) || !take_text(data, request.password) ||
        !take_text(data, request.server_source) || !data.empty())
        return std::nullopt;
    // The dl_type is the caller's int, whatever its value.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(dl_type->c_str(), &end, 10);
    // For an empty text strtol leaves end on the terminating null, which looks like success, hence
    // the separate test.
    if (dl_type->empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    request.source = std::move(*source);
    request.dl_type = static_cast<int>(value);
    return request;
}

}  // namespace taskrover
