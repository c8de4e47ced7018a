// SPDX-License-Identifier: MIT
// The hex text decoder on arbitrary text (odd lengths, non-digits, NULs) and
// the round trip of the encoder.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text = fuzz::as_text(data, size);

    char *decoded = hexstring_to_string(text.c_str());
    FUZZ_CHECK(decoded != nullptr);
    FUZZ_CHECK(std::strlen(decoded) <= text.size() / 2);
    free(decoded);

    char *hex = string_to_hexstring(text.c_str());
    FUZZ_CHECK(hex != nullptr);
    FUZZ_CHECK(std::strlen(hex) == 2 * text.size());
    for (const char *p = hex; *p; ++p) FUZZ_CHECK(std::strchr("0123456789abcdef", *p));
    char *back = hexstring_to_string(hex);
    FUZZ_CHECK(back != nullptr && text == back);
    free(back);
    free(hex);
    return 0;
}
