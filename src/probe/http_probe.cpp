// SPDX-License-Identifier: MIT
// The HTTP source test: wget in spider mode, in at most two passes, decides
// whether a web source names an existing file and learns its length.
#include "probe/http_probe.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/c_boundary.h"
#include "probe/probe_reason.h"
#include "probe/verdict.h"
#include "probe/wget_invocation.h"
#include "probe/wget_output.h"
#include "probe/wget_reason.h"
#include "taskrover.h"
#include "util/line_input.h"
#include "util/url_escape.h"

namespace taskrover {
namespace {

// Characters whose presence earns a URL its second pass, in which the query
// characters are percent-encoded as well.
bool has_special_character(const char *url) {
    return std::strpbrk(url, "\\'\"*?[- ]{}~$!&;()<>|#@^,=`") != nullptr;
}

// A URL that holds "http://" again from its fifth character on is tested from
// that later occurrence (a redirector's target, a doubled scheme).
const char *restart_point(const char *url) {
    if (std::strlen(url) < 5) return url;
    const char *later = std::strstr(url + 4, "http://");
    return later ? later : url;
}

// unusable_url ends the test: no further pass can do better.
enum class PassOutcome { confirmed, not_confirmed, unusable_url };

// One pass: wget's output must hold a length line and, after it, a line that
// confirms the file. A pass that does not confirm it leaves in reason what
// wget said instead.
PassOutcome run_pass(const char *url, bool keep_query, const WgetSurroundings &surroundings,
                     WgetReasonReader &reasons, int64_t *size, ProbeReason *reason) {
    std::optional<std::string> encoded = encode_url(keep_query, url);
    if (!encoded) return PassOutcome::unusable_url;
    // What wget would have read after the shell removed the query quoting.
    std::string handed_over = without_query_quoting(*encoded);
    // A word starting with '-' would be an option to wget, not a URL.
    if (handed_over.empty() || handed_over[0] == '-') return PassOutcome::unusable_url;
    std::vector<std::string> options{"--spider"};
    // A query may take the server a while: wget's own time-out and tries.
    if (!std::strchr(url, '?')) options.insert(options.end(), {"-T9", "-t1"});

    std::optional<RunningCommand> wget = surroundings.start(options, handed_over);
    if (!wget) {
        reason->kind = ReasonKind::kWgetNotRun;
        return PassOutcome::not_confirmed;
    }
    char line[kWgetLineBufferSize];
    std::optional<int64_t> length;
    while (read_line(wget->output(), line, sizeof line) >= 0) {
        if (!line[0]) continue;
        reasons.read(line);
        if (!length) {
            length = http_length_line(line);
        } else if (is_http_confirmation(line)) {
            *size = *length;
            return PassOutcome::confirmed;
        }
    }
    *reason = reasons.reason();
    if (reason->kind == ReasonKind::kNone && !program_was_executed(wget->finish()))
        reason->kind = ReasonKind::kWgetNotRun;
    return PassOutcome::not_confirmed;
}

}  // namespace

ProbeOutcome probe_http(const char *url, const char *user, const char *password) {
    if (!url || !*url || url[std::strlen(url) - 1] == '/')
        return failed_because(ReasonKind::kUnusableSource);
    std::optional<WgetCredentials> credentials = WgetCredentials::prepare(user, password);
    if (!credentials) return failed_because(ReasonKind::kUnusableSource);
    std::unique_ptr<WgetSurroundings> surroundings = WgetSurroundings::create(*credentials);
    if (!surroundings) return failed_because(ReasonKind::kNone);

    const std::vector<std::string> secrets = reason_secrets(url, password);
    const char *current = url;
    ProbeReason reason;
    for (int keep_query = 1; keep_query >= 0; --keep_query) {
        current = restart_point(current);
        int64_t size = -1;
        WgetReasonReader reasons(secrets);
        PassOutcome outcome =
            run_pass(current, keep_query != 0, *surroundings, reasons, &size, &reason);
        if (outcome == PassOutcome::confirmed) return reached(test_result{0, size});
        if (outcome == PassOutcome::unusable_url)
            return failed_because(ReasonKind::kUnusableSource);
        if (!has_special_character(current)) return failed_because(reason);
    }
    return failed_because(reason);
}

}  // namespace taskrover

extern "C" {

test_result test_http_conn(const char *url, const char *user, const char *password) {
    return taskrover::guarded(taskrover::kFailedVerdict,
                              [&] { return taskrover::probe_http(url, user, password).verdict; });
}

}  // extern "C"
