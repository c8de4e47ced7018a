// SPDX-License-Identifier: MIT
#include "probe/probe_choice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "probe/ftp_probe.h"
#include "probe/http_probe.h"
#include "probe/smb_probe.h"
#include "probe/verdict.h"

namespace taskrover {
namespace {

// The match is case-sensitive and covers the prefix alone. A text shorter than the prefix differs
// at its terminating null, so "/" does not match "//".
bool begins_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A local source is looked at through links: a link to a file stands for
// that file.
ProbeOutcome local_path_verdict(const char *source, int dl_type) {
    struct stat st;
    if (::stat(source, &st) != 0) return failed_because(reason_for_errno(errno));
    return outcome_of(st, dl_type);
}

}  // namespace

bool is_smb_source(const char *source) { return begins_with(source, "//"); }

std::optional<std::string> server_source_for(const char *source, const char *charset) {
    // This must be the same "ftp" prefix that run_test_for checks, since only its FTP branch uses
    // the converted URL. A null or empty charset gives nullopt, and the FTP test then takes source
    // as it stands.
    if (!begins_with(source, "ftp") || !charset || !*charset) return std::nullopt;
    return ftp_url_in_charset(source, charset);
}

ProbeOutcome run_test_for(const char *id, const char *source, const char *server_source,
                          int dl_type, const char *user, const char *password) {
    if (is_smb_source(source)) return probe_smb(id, source, dl_type, user, password);
    // "https" URLs match here too; dl_type is not passed on, so it has no effect on this test.
    if (begins_with(source, "http")) return probe_http(source, user, password);
    if (begins_with(source, "ftp"))
        return probe_ftp_converted(source, server_source ? server_source : source, dl_type, user,
                                   password);
    return local_path_verdict(source, dl_type);
}

}  // namespace taskrover
