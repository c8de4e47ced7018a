// SPDX-License-Identifier: MIT
// The one main() of every test program: the sandbox comes first, so that no
// test runs against the real machine. The tests' static initialisers only
// hold constant data (names, paths, tables of plain values) or register a
// test environment; none calls anything that touches a file, a process or
// the network, so nothing of a test runs before this.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

// Without the sandbox no test may run: each is reported skipped, with the
// reason, instead of failing a build that simply may not make namespaces.
class SandboxUnavailable : public ::testing::Environment {
public:
    explicit SandboxUnavailable(std::string why) : why_(std::move(why)) {}
    void SetUp() override {
        GTEST_SKIP() << "test sandbox unavailable (" << why_
                     << "): every test of this program is skipped";
    }

private:
    std::string why_;
};

}  // namespace

int main(int argc, char **argv) {
    tr_test::enter_sandbox(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *why = tr_test::sandbox_unavailable())
        ::testing::AddGlobalTestEnvironment(new SandboxUnavailable(why));
    return RUN_ALL_TESTS();
}
