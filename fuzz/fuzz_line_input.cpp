// SPDX-License-Identifier: MIT
// fgetline on arbitrary streams and buffer sizes, and remove_0D_0A on each
// line: no write past the buffer, lines without separators, and the lines
// together give back every byte of the input that is not a separator.
#include "fuzz_support.h"

#include <vector>

namespace {
bool is_separator(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\b'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // Small buffers cut lines into pieces; 2048 is what the source tests use.
    int buf_size = data[0] == 0xff ? 2048 : 2 + data[0] % 70;
    std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    bool has_nul = input.find('\0') != std::string::npos;

    FILE *stream = fmemopen(input.empty() ? nullptr : &input[0], input.size(), "r");
    if (!stream) stream = fmemopen(nullptr, 1, "w+");  // an empty stream
    FUZZ_CHECK(stream != nullptr);

    // Exactly buf_size bytes, so that the address sanitizer sees any overrun.
    std::vector<char> buf(static_cast<size_t>(buf_size));
    std::string joined;
    int length;
    int calls = 0;
    while ((length = fgetline(stream, buf.data(), buf_size)) >= 0) {
        FUZZ_CHECK(length < buf_size);
        FUZZ_CHECK(++calls <= static_cast<int>(input.size()) + 1);
        if (!has_nul) {
            FUZZ_CHECK(length > 0 && std::strlen(buf.data()) == static_cast<size_t>(length));
            for (int i = 0; i < length; ++i) FUZZ_CHECK(!is_separator(buf[i]));
            joined.append(buf.data(), length);
        }
        // Cutting the end of a line leaves a prefix of it.
        std::string line(buf.data());
        std::string cut = line;
        remove_0D_0A(&cut[0]);
        FUZZ_CHECK(line.compare(0, std::strlen(cut.c_str()), cut.c_str()) == 0);
    }
    fclose(stream);

    if (!has_nul && input.size() > 0) {
        std::string expected;
        for (char c : input)
            if (!is_separator(c)) expected += c;
        FUZZ_CHECK(joined == expected);
    }

    std::string text = fuzz::as_text(data + 1, size - 1);
    remove_0D_0A(&text[0]);
    return 0;
}
