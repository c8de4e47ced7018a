// SPDX-License-Identifier: MIT
// A source test run as a caller runs it: sched_test_download, a wait for the
// test child, then the verdict and the reason beside it, both removed again.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "taskrover.h"

namespace tr_test {

struct TestOutcome {
    test_result verdict{-2, -2};
    std::string reason;  // get_test_reason's text, or "(none)"
};

// get_test_reason's text for id, or "(none)".
inline std::string reason_of(const char *id) {
    std::unique_ptr<char, decltype(&free)> text(get_test_reason(id), &free);
    return text ? text.get() : "(none)";
}

// Runs the test of source under id and waits for its child (the caller has
// no other); with keep, the verdict and reason stay in place for the caller
// to look at.
inline TestOutcome run_source_test(const char *id, const std::string &source, int dl_type,
                                   const char *user = nullptr, const char *password = nullptr,
                                   bool keep = false) {
    TestOutcome outcome;
    EXPECT_EQ(sched_test_download(id, source.c_str(), dl_type, user, password, nullptr), 0);
    int status = 0;
    EXPECT_GT(::waitpid(-1, &status, 0), 0);
    EXPECT_EQ(get_test_result(id, &outcome.verdict), 0) << "no verdict for " << source;
    outcome.reason = reason_of(id);
    if (!keep) remove_result(id);
    return outcome;
}

}  // namespace tr_test
