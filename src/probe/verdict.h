// SPDX-License-Identifier: MIT
// The verdict of a source test: the one failed verdict, and what the status
// of a target found on disk or on a mounted share says (and why it fails).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "probe/probe_reason.h"
#include "taskrover.h"

namespace taskrover {

// Every failed test, whatever the reason, and every verdict before a test
// has decided.
inline constexpr test_result kFailedVerdict{-1, -1};

// A regular file asked for as a file (dl_type 0) is reachable with its size,
// a folder asked for as a folder (1) without one; anything else fails.
inline test_result verdict_of(const struct stat &st, int dl_type) {
    if (S_ISREG(st.st_mode) && dl_type == 0)
        return test_result{0, static_cast<int64_t>(st.st_size)};
    if (S_ISDIR(st.st_mode) && dl_type == 1) return test_result{0, -1};
    return kFailedVerdict;
}

// The verdict of verdict_of and, where it fails, what the target is instead.
inline ProbeOutcome outcome_of(const struct stat &st, int dl_type) {
    test_result verdict = verdict_of(st, dl_type);
    if (verdict.result == 0) return reached(verdict);
    if (S_ISDIR(st.st_mode)) return failed_because(ReasonKind::kIsAFolder);
    if (S_ISREG(st.st_mode)) return failed_because(ReasonKind::kIsAFile);
    if (S_ISLNK(st.st_mode)) return failed_because(ReasonKind::kIsALink);
    return failed_because(ReasonKind::kNeitherFileNorFolder);
}

}  // namespace taskrover
