// SPDX-License-Identifier: MIT
// taskrover-probe: the library's test helper. The library's test child
// executes it as "taskrover-probe VERSION ID" with the rest of the request
// on descriptor 3; it runs the source test, writes the verdict into the
// result file of ID and ends with status 0. A request it cannot read (a
// library of another protocol version, a broken pipe) gets the failed
// verdict, so the caller always finds one.
#include <unistd.h>

#include <optional>
#include <string>

#include "probe/probe_protocol.h"
#include "probe/probe_choice.h"
#include "taskrover.h"

namespace {

const char *text_or_null(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

test_result run(int argc, char **argv) {
    if (argc != 3 || argv[1] != std::to_string(taskrover::kProbeProtocolVersion))
        return test_result{-1, -1};
    const char *id = argv[2];
    std::optional<std::string> fields = taskrover::read_probe_request(taskrover::kProbeRequestFd);
    ::close(taskrover::kProbeRequestFd);
    if (!fields) return test_result{-1, -1};
    std::optional<taskrover::ProbeRequest> request = taskrover::decode_probe_request(*fields);
    if (!request) return test_result{-1, -1};
    return taskrover::run_test_for(id, request->source.c_str(), request->dl_type,
                                   text_or_null(request->user), text_or_null(request->password),
                                   text_or_null(request->charset));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 0;  // no id to leave a verdict under
    test_result verdict{-1, -1};
    try {
        verdict = run(argc, argv);
    } catch (...) {
        verdict = test_result{-1, -1};
    }
    ::set_test_result(argv[2], verdict);
    return 0;
}
