// SPDX-License-Identifier: MIT
// Splitting SMB share paths of any shape: the three parts stay
// NUL-terminated inside their fields.
#include "fuzz_support.h"

// A host name that is no dotted quad is looked up with nmblookup, whose own
// output has a fuzz target of its own: here the search path holds no such
// program, so each lookup fails at once instead of waiting for an answer.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::enter_sandbox(argc, argv);
    mkdir("/tmp/no-programs", 0755);
    setenv("PATH", "/tmp/no-programs", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text = fuzz::as_text(data, size);
    smb_path_parts parts;
    std::memset(&parts, 0x5a, sizeof parts);
    if (parse_smb_path(text.c_str(), &parts) == 0) {
        FUZZ_CHECK(fuzz::terminated(parts.host));
        FUZZ_CHECK(fuzz::terminated(parts.share));
        FUZZ_CHECK(fuzz::terminated(parts.share_path));
    }
    return 0;
}
