// SPDX-License-Identifier: MIT
// taskrover-probe: the library's test helper. The library's test child
// executes it as "taskrover-probe VERSION ID" with the rest of the request
// on descriptor 3; it runs the source test, writes why a source was not
// reached into the reason file of ID and then the verdict into its result
// file, and ends with status 0. A request it cannot read (a
// library of another protocol version, a broken pipe) gets the failed
// verdict, so the caller always finds one.
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/c_boundary.h"
#include "platform/watched_program.h"
#include "probe/probe_choice.h"
#include "probe/probe_protocol.h"
#include "probe/probe_reason.h"
#include "probe/result_file.h"
#include "probe/verdict.h"
#include "taskrover.h"

namespace {

const char *text_or_null(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

taskrover::ProbeOutcome run(int argc, char **argv) {
    // A request that cannot be read leaves the failed verdict without a reason.
    const auto unread = [] { return taskrover::failed_because(taskrover::ReasonKind::kNone); };
    if (argc != 3 || argv[1] != std::to_string(taskrover::kProbeProtocolVersion)) return unread();
    const char *id = argv[2];
    std::optional<std::string> fields = taskrover::read_probe_request(taskrover::kProbeRequestFd);
    ::close(taskrover::kProbeRequestFd);
    if (!fields) return unread();
    std::optional<taskrover::ProbeRequest> request = taskrover::decode_probe_request(*fields);
    if (!request) return unread();
    return taskrover::run_test_for(id, request->source.c_str(),
                                   text_or_null(request->server_source), request->dl_type,
                                   text_or_null(request->user), text_or_null(request->password));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 0;  // no id to leave a verdict under
    // One thread, and SIGCHLD its own: wget and nmblookup need no watcher.
    taskrover::watch_programs_directly();
    test_result verdict = taskrover::kFailedVerdict;
    std::string reason;
    try {
        taskrover::ProbeOutcome outcome = run(argc, argv);
        verdict = outcome.verdict;
        reason = taskrover::reason_text(outcome.reason);
    } catch (...) {
        verdict = taskrover::kFailedVerdict;
        reason.clear();
    }
    // No exception may end the helper: the caller always finds a verdict or,
    // when even that cannot be written, a helper that ended with status 0.
    taskrover::guarded(-1, [&] { return taskrover::write_test_outcome(argv[2], verdict, reason); });
    return 0;
}
