// SPDX-License-Identifier: MIT
// The FTP source test: wget in spider mode, first with an active and then
// with a passive data connection, decides whether an FTP file or folder can
// be reached and learns a file's size.
#include "probe/ftp_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/c_boundary.h"
#include "platform/file_read.h"
#include "platform/unique_handles.h"
#include "probe/ftp_listing.h"
#include "probe/probe_reason.h"
#include "probe/verdict.h"
#include "probe/wget_invocation.h"
#include "probe/wget_output.h"
#include "probe/wget_reason.h"
#include "taskrover.h"
#include "util/charset.h"
#include "util/line_input.h"
#include "util/url_escape.h"

namespace taskrover {
namespace {

// A file's URL must not end with '/', a folder's must; other kinds are
// tested as a folder whatever the URL's end.
bool breaks_slash_rule(const char *url, int dl_type) {
    bool ends_with_slash = url[std::strlen(url) - 1] == '/';
    return (dl_type == 0 && ends_with_slash) || (dl_type == 1 && !ends_with_slash);
}

// The size of a file and whether a size line has been read; they belong to
// the whole test, so a size read in the first attempt stays for the second.
struct FileSize {
    int64_t value = -1;
    bool read = false;
};

enum class Verdict { reachable, unreachable, undecided };

// What wget calls its copy of a folder's listing in its working folder.
constexpr const char kListingName[] = ".listing";

// wget's copy of the server's listing of the file's folder, read from the
// test's private folder without following a link and removed there, so that
// the next attempt never reads this one's. nullopt when wget left none, or
// it is no regular file, or larger than kMaxListingBytes.
std::optional<std::string> take_listing(const std::string &folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return std::nullopt;
    std::string listing;
    bool read = read_regular_file_at(dir.get(), kListingName, listing, kMaxListingBytes);
    ::unlinkat(dir.get(), kListingName, 0);
    if (!read) return std::nullopt;
    return listing;
}

// A file counts as found when wget confirms it, its output has really ended
// and the listing wget read names it as a file. For a file URL wget lists
// the folder and confirms "File 'name' exists." whenever the name is listed,
// a folder's name too; its exit status says only whether the name stood
// first in that listing (wget 1.21.3: 0 for the first entry, 8 for any
// later one), so neither decides. The listing does: a file, or a link (wget
// fetches what it leads to), is found, with the size from the SIZE line or
// else the listing's (an empty file has no SIZE number); a folder or any
// other kind is not a file. Where wget left no listing that names it, the
// confirmation counts with status 0 or a size line.
Verdict read_file_attempt(RunningCommand &wget, const std::string &folder, const std::string &name,
                          FileSize *size, WgetReasonReader &reasons, ProbeReason *reason) {
    char line[kWgetLineBufferSize];
    bool confirmed = false;
    // Read to the end, so that wget is never cut off by a closed pipe.
    while (read_line(wget.output(), line, sizeof line) >= 0) {
        reasons.read(line);
        if (!size->read) {
            if (std::optional<int64_t> value = ftp_size_line(line)) {
                size->value = *value;
                size->read = true;
                continue;
            }
        }
        if (is_ftp_confirmation(line)) confirmed = true;
    }
    int status = wget.finish();
    std::optional<std::string> listing = take_listing(folder);
    *reason = reasons.reason();
    if (reason->kind == ReasonKind::kNone && !program_was_executed(status))
        reason->kind = ReasonKind::kWgetNotRun;
    if (!confirmed) return Verdict::undecided;
    std::optional<ListingEntry> entry;
    if (listing) entry = find_listing_entry(*listing, name);
    if (!entry)
        return exited_cleanly(status) || size->read ? Verdict::reachable : Verdict::undecided;
    if (entry->kind == ListingKind::file) {
        if (!size->read) size->value = entry->size;
        return Verdict::reachable;
    }
    // A link's own size is the length of what it names, not the file's.
    if (entry->kind == ListingKind::link) return Verdict::reachable;
    reason->kind = entry->kind == ListingKind::folder ? ReasonKind::kIsAFolder
                                                      : ReasonKind::kNeitherFileNorFolder;
    return Verdict::unreachable;
}

// A folder counts as found when wget's output ends without a failure text
// and wget exits with status 0 (a server that refuses every login, "530 The
// server refuses login.", shows no failure text but ends wget with 4).
Verdict read_folder_attempt(RunningCommand &wget, const std::vector<std::string> &echoes,
                            WgetReasonReader &reasons, ProbeReason *reason) {
    char line[kWgetLineBufferSize];
    while (read_line(wget.output(), line, sizeof line) >= 0) {
        reasons.read(line);
        if (is_ftp_folder_failure(line, echoes)) {
            *reason = reasons.reason();
            return Verdict::unreachable;
        }
    }
    int status = wget.finish();
    *reason = reasons.reason();
    // Silence from a wget that never ran is no clean listing: that costs
    // the attempt, like a wget that could not be started.
    if (!program_was_executed(status)) {
        if (reason->kind == ReasonKind::kNone) reason->kind = ReasonKind::kWgetNotRun;
        return Verdict::undecided;
    }
    return exited_cleanly(status) ? Verdict::reachable : Verdict::unreachable;
}

}  // namespace

std::string ftp_url_in_charset(const char *url, const char *charset) {
    std::optional<std::string> converted;
    if (charset && *charset) converted = convert_charset(url, "UTF-8", charset);
    return converted ? *converted : std::string(url);
}

ProbeOutcome probe_ftp(const char *url, int dl_type, const char *user, const char *password,
                       const char *charset) {
    if (!url) return failed_because(ReasonKind::kUnusableSource);
    return probe_ftp_converted(url, ftp_url_in_charset(url, charset), dl_type, user, password);
}

ProbeOutcome probe_ftp_converted(const char *url, const std::string &server_url, int dl_type,
                                 const char *user, const char *password) {
    if (!url || !*url || breaks_slash_rule(url, dl_type))
        return failed_because(ReasonKind::kUnusableSource);
    // The URL as wget receives it: in the server's character set, then
    // percent-encoded.
    std::optional<std::string> encoded = encode_url(false, server_url);
    // A word starting with '-' would be an option to wget, not a URL.
    if (!encoded || encoded->empty() || (*encoded)[0] == '-')
        return failed_because(ReasonKind::kUnusableSource);
    std::optional<WgetCredentials> credentials = WgetCredentials::prepare(user, password);
    if (!credentials) return failed_because(ReasonKind::kUnusableSource);
    std::unique_ptr<WgetSurroundings> surroundings = WgetSurroundings::create(*credentials);
    if (!surroundings) return failed_because(ReasonKind::kNone);
    const std::vector<std::string> echoes =
        ftp_request_echoes(*encoded, credentials->empty() ? nullptr : user);
    const std::string listed_name = ftp_listed_name(*encoded);
    // The URL as given and as wget receives it: either may hold credentials.
    std::vector<std::string> secrets = reason_secrets(url, password);
    for (std::string &secret : reason_secrets(*encoded, nullptr)) secrets.push_back(secret);

    FileSize size;
    ProbeReason reason;
    for (bool active : {true, false}) {
        std::vector<std::string> options{"--spider", "-T6", "-t1"};
        // A file's verdict reads the listing wget fetched to find it.
        if (dl_type == 0) options.push_back("--no-remove-listing");
        if (active) options.push_back("--no-passive-ftp");
        std::optional<RunningCommand> wget = surroundings->start(options, *encoded);
        if (!wget) {
            reason = ProbeReason{ReasonKind::kWgetNotRun, 0, ""};
            continue;
        }
        WgetReasonReader reasons(secrets);
        Verdict verdict = dl_type == 0 ? read_file_attempt(*wget, surroundings->folder(),
                                                           listed_name, &size, reasons, &reason)
                                       : read_folder_attempt(*wget, echoes, reasons, &reason);
        if (verdict == Verdict::reachable)
            return reached(test_result{0, dl_type == 0 ? size.value : -1});
        if (verdict == Verdict::unreachable) return failed_because(reason);
    }
    return failed_because(reason);
}

}  // namespace taskrover

extern "C" {

test_result test_ftp_conn(const char *url, int dl_type, const char *user, const char *password,
                          const char *charset) {
    return taskrover::guarded(taskrover::kFailedVerdict, [&] {
        return taskrover::probe_ftp(url, dl_type, user, password, charset).verdict;
    });
}

}  // extern "C"
