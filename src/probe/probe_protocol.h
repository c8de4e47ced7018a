// SPDX-License-Identifier: MIT
// What the library tells its test helper (taskrover-probe). The command line
// is "taskrover-probe VERSION ID" in every version of the protocol, so that
// a helper can always leave a failed verdict under the caller's id when it
// meets a library of another version (after an upgrade, a library still in
// memory may start a newer helper). The rest of the request, credentials
// included, travels on descriptor 3, never on the command line, where other
// users could read it in /proc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taskrover {

// Raised whenever the request on descriptor 3 changes form.
constexpr int kProbeProtocolCurrent = 2;
#ifndef TASKROVER_PROBE_PROTOCOL_NEXT
constexpr int kProbeProtocolVersion = kProbeProtocolCurrent;
#else
// The tests build a helper one version ahead, to show how a mismatch ends.
constexpr int kProbeProtocolVersion = kProbeProtocolCurrent + 1;
#endif
// The descriptor the helper reads its request from, to its end.
constexpr int kProbeRequestFd = 3;
// No request of a sane test comes near this; the helper reads no further.
constexpr size_t kProbeRequestMax = 1 << 20;

struct ProbeRequest {
    std::string source;
    int dl_type = 0;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // An FTP source as the server names it (in the charset the caller gave,
    // see ftp_url_in_charset), converted by the library before the helper
    // starts; missing for every other source.
    std::optional<std::string> server_source;
};

// The request as "<length>:<fields>", each field as "<length>:<bytes>" and
// a missing one as "-"; the numbers in decimal. Any byte may stand in a
// text. The length in front lets the helper stop at the request's end
// without waiting for the end of the pipe (a process that the caller forks
// at the same moment may hold the pipe's writing end open).
std::string encode_probe_request(const ProbeRequest &request);
// nullopt for anything but one whole, well-formed request (without the
// length in front).
std::optional<ProbeRequest> decode_probe_request(std::string_view fields);
// Reads the length in front and then the fields from fd; nullopt on a
// malformed or overlong request or an early end.
std::optional<std::string> read_probe_request(int fd);

}  // namespace taskrover
