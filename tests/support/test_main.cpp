// The one main() of every test program: the sandbox comes first, so that no
// test, not even a static initialiser of one, runs against the real machine.
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char **argv) {
    tr_test::enter_sandbox(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
