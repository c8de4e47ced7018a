// SPDX-License-Identifier: MIT
// The result-file readers on arbitrary file contents: a test verdict reads
// as a one-digit result or as -1 and -1, and nothing reads past the file.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::enter_sandbox(argc, argv);
    mkdir(TASKROVER_SCRATCH_FOLDER, 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::write_whole(TASKROVER_RESULT_PREFIX "fuzz", data, size);
    test_result verdict;
    std::memset(&verdict, 0x5a, sizeof verdict);
    FUZZ_CHECK(get_test_result("fuzz", &verdict) == 0);
    FUZZ_CHECK(verdict.result >= -1 && verdict.result <= 9);
    if (verdict.result == -1) FUZZ_CHECK(verdict.size == -1);
    (void)get_cfg_result("fuzz");
    return 0;
}
