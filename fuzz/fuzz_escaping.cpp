// SPDX-License-Identifier: MIT
// URL and shell escaping of arbitrary bytes: the output stays within the
// worst-case size, and null comes back exactly when the rules say so.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int keep_query = data[0] & 1;
    std::string text = fuzz::as_text(data + 1, size - 1);

    char *url = url_string_encode(keep_query, text.c_str());
    FUZZ_CHECK((url == nullptr) == (text.find('/') == std::string::npos));
    if (url) {
        FUZZ_CHECK(std::strlen(url) <= 3 * text.size());
        free(url);
    }

    char *shell = shell_string_encode(text.c_str());
    FUZZ_CHECK((shell == nullptr) == (text.find('\n') != std::string::npos));
    if (shell) {
        size_t n = std::strlen(shell);
        FUZZ_CHECK(n >= text.size() && n <= 2 * text.size());
        free(shell);
    }
    return 0;
}
