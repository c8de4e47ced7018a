// Splitting SMB share paths of any shape: the three parts stay
// NUL-terminated inside their fields.
#include "fuzz_support.h"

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
