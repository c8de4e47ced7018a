// SPDX-License-Identifier: MIT
// wget's output as the source tests read it: arbitrary bytes, cut into lines
// by fgetline through the tests' 2048-byte buffer, go through every line
// matcher; the matchers stay inside the line and agree with their rules.
#include "fuzz_support.h"
#include "probe/wget_invocation.h"
#include "probe/wget_output.h"

using namespace taskrover;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!stream) return 0;
    char line[kWgetLineBufferSize];
    while (fgetline(stream, line, sizeof line) >= 0) {
        FUZZ_CHECK(std::strlen(line) < sizeof line);
        if (is_http_confirmation(line))
            FUZZ_CHECK(strncasecmp(line, "Remote file exists", 18) == 0);
        if (std::optional<int64_t> length = http_length_line(line)) {
            FUZZ_CHECK(*length >= -1);
            FUZZ_CHECK(strcasestr(line, "length:") != nullptr);
        }
        if (std::optional<int64_t> file_size = ftp_size_line(line)) {
            FUZZ_CHECK(*file_size >= 0);
            FUZZ_CHECK(strcasestr(line, "==> SIZE ") != nullptr);
        }
        if (is_ftp_confirmation(line)) FUZZ_CHECK(std::strstr(line, "' exists.") != nullptr);
        // Blanking echoed names can only take failures away, never add one.
        static const std::vector<std::string> echoes =
            ftp_request_echoes("ftp://Error.host/failed-jobs/In%20valid/Error-M%c3%a4rz/%5c%27/",
                               "Error-M\xc3\xa4");
        bool failure = is_ftp_folder_failure(line);
        if (is_ftp_folder_failure(line, echoes)) FUZZ_CHECK(failure);
    }
    fclose(stream);
    return 0;
}
