// SPDX-License-Identifier: MIT
// Character set conversion of arbitrary bytes between sets of every width,
// stateful ones included: the result is a NUL-terminated text or null.
#include "fuzz_support.h"

namespace {
const char *const kCharsets[] = {"UTF-8",       "ISO-8859-1", "CP1252", "BIG5",       "GB18030",
                                 "SHIFT_JIS",   "EUC-KR",     "UTF-16", "UTF-32",     "UTF-7",
                                 "ISO-2022-JP", "ASCII",      "CP437",  "no-such-set"};
constexpr size_t kCount = sizeof kCharsets / sizeof kCharsets[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const char *from = kCharsets[data[0] % kCount];
    const char *to = kCharsets[data[1] % kCount];
    std::string text = fuzz::as_text(data + 2, size - 2);
    char *out = transcharset(text.c_str(), from, to);
    if (out) {
        FUZZ_CHECK(std::strlen(out) <= 4 * text.size());
        free(out);
    }
    return 0;
}
