// SPDX-License-Identifier: MIT
#include "probe/probe_reason.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

#include "probe/verdict.h"
#include "util/hex_digits.h"

namespace taskrover {
namespace {

// "errno 13, EACCES": the number and its symbolic name, which no locale
// changes.
std::string errno_words(int error) {
    std::string text = "errno " + std::to_string(error);
    // strerrorname_np returns null for a number it does not know; the text is then the bare "errno
    // N".
    if (const char *name = ::strerrorname_np(error)) text += std::string(", ") + name;
    return text;
}

// What the errno says in words of the C library, which no locale changes
// ("Permission denied"), or its number.
std::string errno_description(int error) {
    const char *description = ::strerrordesc_np(error);
    return description ? description : "errno " + std::to_string(error);
}

// Appends one, two or four characters for a byte. The backslash is doubled so that a literal
// "\x09" in the input cannot be mistaken for an escaped tab.
void append_escaped(std::string &out, unsigned char c) {
    if (c == '\\') {
        out += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
    } else {
        out += "\\x";
        out += hex_digit(c >> 4);
        out += hex_digit(c);
    }
}

// Where secret stands in text from from on, letter case aside (wget prints
// %HH sequences in capitals), or npos.
size_t find_ignoring_case(const std::string &text, const std::string &secret, size_t from) {
    // The sum is compared, rather than a difference of the sizes, because text.size() -
    // secret.size() would wrap around when the secret is the longer one.
    for (size_t at = from; at + secret.size() <= text.size(); ++at)
        if (::strncasecmp(text.c_str() + at, secret.c_str(), secret.size()) == 0) return at;
    return std::string::npos;
}

void blank_all(std::string &text, const std::string &secret) {
    // An empty secret matches at every position, so the loop below would insert stars without end.
    if (secret.empty()) return;
    // Each search resumes behind the three stars just written. A secret such as "*" would
    // otherwise match its own replacement forever.
    for (size_t at = find_ignoring_case(text, secret, 0); at != std::string::npos;
         at = find_ignoring_case(text, secret, at + 3))
        text.replace(at, secret.size(), "***");
}

}  // namespace

ProbeOutcome failed_because(ProbeReason reason) { return {kFailedVerdict, std::move(reason)}; }

ProbeOutcome failed_because(ReasonKind kind, int number) {
    ProbeReason reason;
    reason.kind = kind;
    reason.number = number;
    return failed_because(std::move(reason));
}

// The default reason is kNone, for which reason_text gives an empty string.
ProbeOutcome reached(test_result verdict) { return {verdict, ProbeReason()}; }

ProbeReason reason_for_errno(int error) {
    ProbeReason reason;
    reason.kind = ReasonKind::kSystemError;
    reason.number = error;
    return reason;
}

ProbeReason reason_for_mount_errno(int error) {
    ProbeReason reason;
    // Set for every kind, though among the kinds chosen here reason_text prints it only for
    // kNoSuchShare and kMountRefused.
    reason.number = error;
    switch (error) {
    case ECONNREFUSED: reason.kind = ReasonKind::kConnectionRefused; break;
    case ETIMEDOUT: reason.kind = ReasonKind::kTimedOut; break;
    case EHOSTUNREACH: reason.kind = ReasonKind::kNoRoute; break;
    case ENETUNREACH: reason.kind = ReasonKind::kNetworkUnreachable; break;
    // The CIFS client's answer to a share the server does not have
    // (STATUS_BAD_NETWORK_NAME).
    case ENOENT: reason.kind = ReasonKind::kNoSuchShare; break;
    // EACCES lands here too; reason_text gives it a wording of its own.
    default: reason.kind = ReasonKind::kMountRefused; break;
    }
    return reason;
}

ProbeReason reason_in_words(const std::string &line, const std::vector<std::string> &secrets) {
    std::string blanked = line;
    // Blanking works on the raw line, before any escaping: a password with a backslash or a
    // non-ASCII byte would no longer match its escaped form. The secrets are blanked one after
    // another, each in the text the previous ones left.
    for (const std::string &secret : secrets) blank_all(blanked, secret);
    ProbeReason reason;
    reason.kind = ReasonKind::kWords;
    for (char c : blanked) {
        // Each byte is escaped on its own, so that the cut falls between whole pieces and never
        // inside a "\xHH".
        std::string piece;
        append_escaped(piece, static_cast<unsigned char>(c));
        // Three characters are kept free for the "...", which makes 157 the limit for the words
        // themselves. A line of 157 plain letters stays whole; one of 200 keeps its first 157 and
        // ends at exactly 160 with the dots.
        if (reason.words.size() + piece.size() > kMaxReasonWords - 3) {
            reason.words += "...";
            break;
        }
        reason.words += piece;
    }
    return reason;
}

// Kinds with a fixed text ignore the number. There is no default case, so a compiler that checks
// enum switches can point out a newly added kind that has no text here.
std::string reason_text(const ProbeReason &reason) {
    switch (reason.kind) {
    case ReasonKind::kNone: return "";
    case ReasonKind::kHttpStatus: return "HTTP " + std::to_string(reason.number);
    case ReasonKind::kConnectionRefused: return "connection refused";
    case ReasonKind::kLoginIncorrect: return "login incorrect";
    case ReasonKind::kNameNotResolved: return "name not resolved";
    case ReasonKind::kTimedOut: return TASKROVER_REASON_TIME_OUT;
    case ReasonKind::kNoRoute: return "no route to host";
    case ReasonKind::kNetworkUnreachable: return "network unreachable";
    case ReasonKind::kNoSuchFile: return "no such file";
    case ReasonKind::kNoSuchFolder: return "no such folder";
    case ReasonKind::kNoSuchShare:
        // With the ENOENT that reason_for_mount_errno maps to this kind, the bracket reads "SMB
        // mount: errno 2, ENOENT".
        return "no such share (SMB mount: " + errno_words(reason.number) + ")";
    case ReasonKind::kIsAFolder: return TASKROVER_REASON_IS_A_FOLDER;
    case ReasonKind::kIsAFile: return "it is a file, not a folder";
    case ReasonKind::kIsALink: return "it is a symbolic link, which is not followed";
    case ReasonKind::kNeitherFileNorFolder: return "it is neither a file nor a folder";
    case ReasonKind::kOutsideShare: return "the path leads outside the share";
    case ReasonKind::kUnusableSource: return "the source cannot be tested as written";
    case ReasonKind::kWgetNotRun: return "wget could not be run";
    case ReasonKind::kMountRefused:
        // The CIFS client answers a wrong password and a share the user may
        // not use alike (STATUS_LOGON_FAILURE and STATUS_ACCESS_DENIED are
        // both EACCES).
        if (reason.number == EACCES)
            return "login incorrect or access refused (SMB mount: " + errno_words(EACCES) + ")";
        // The description serves a human reader, the number and name a search: EIO gives "SMB
        // mount refused: Input/output error (errno 5, EIO)".
        return "SMB mount refused: " + errno_description(reason.number) + " (" +
               errno_words(reason.number) + ")";
    case ReasonKind::kSystemError:
        // EACCES from a look at a path reads "Permission denied (errno 13, EACCES)", without the
        // login wording that the same errno gets from a mount.
        return errno_description(reason.number) + " (" + errno_words(reason.number) + ")";
    case ReasonKind::kWords: return reason.words;
    }
    // Reached only by a value that is none of the enumerators; it reads as no known reason.
    return "";
}

}  // namespace taskrover
