// SPDX-License-Identifier: MIT
// Why a source test failed, as a value that travels with its verdict: one of
// a fixed set of reasons, with the status number where there is one (an
// HTTP status, the errno of an SMB mount or of a look at a path), or, where
// none fits, the words wget reported, escaped and bounded. The verdict
// record has no room for it; the test helper leaves its text in a file of
// its own beside the verdict (probe/reason_file.h).
#pragma once

#include <string>
#include <vector>

#include "taskrover.h"

namespace taskrover {

enum class ReasonKind {
    kNone,                // no reason is known (or the source was reached)
    kHttpStatus,          // number: the status of the server's last reply
    kConnectionRefused,   // nothing listens at the address
    kLoginIncorrect,      // the server refused the user name or password
    kNameNotResolved,     // the host name has no address
    kTimedOut,            // the server did not answer in time
    kNoRoute,             // no route to the host
    kNetworkUnreachable,  // no network towards the host
    kNoSuchFile,          // the server has no file of that name
    kNoSuchFolder,        // the server has no folder of that name
    kNoSuchShare,         // number: the errno of the SMB mount (ENOENT)
    kIsAFolder,           // a folder, asked for as a file
    kIsAFile,             // a file, asked for as a folder
    kIsALink,             // a symbolic link, which the SMB test does not follow
    kNeitherFileNorFolder,
    kOutsideShare,    // an SMB path that climbs or leads out of its share
    kUnusableSource,  // the source or a credential cannot be handed to the test as written
    kWgetNotRun,      // wget could not be started or executed
    kMountRefused,    // number: the errno of the SMB mount
    kSystemError,     // number: the errno of a look at a path
    kWords,           // words: what wget reported, escaped and bounded
};

struct ProbeReason {
    ReasonKind kind = ReasonKind::kNone;
    int number = 0;
    std::string words;  // kWords only: printable ASCII, at most kMaxReasonWords
};

// A test's verdict and, for a failed one, why.
struct ProbeOutcome {
    test_result verdict;
    ProbeReason reason;
};

// The longest words a reason keeps, after escaping ("..." marks a cut).
inline constexpr size_t kMaxReasonWords = 160;

// A failed verdict with its reason.
ProbeOutcome failed_because(ReasonKind kind, int number = 0);
ProbeOutcome failed_because(ProbeReason reason);
// A reached source: its verdict, no reason.
ProbeOutcome reached(test_result verdict);

// The reason for an errno of a look at a path (ENOENT, EACCES, ...).
ProbeReason reason_for_errno(int error);
// The reason for an errno of the SMB mount: the network reasons as for wget
// (ECONNREFUSED, ETIMEDOUT, ...), the others with the errno's number.
ProbeReason reason_for_mount_errno(int error);

// line as reason words: each secret (passwords, a URL's credentials) blanked
// as "***" first, then every byte outside printable ASCII as \xHH and '\' as
// "\\", cut to kMaxReasonWords.
ProbeReason reason_in_words(const std::string &line, const std::vector<std::string> &secrets);

// The reason as one line of printable ASCII ("HTTP 404", "connection
// refused", "time-out", ...); empty for kNone.
std::string reason_text(const ProbeReason &reason);

}  // namespace taskrover
