// SPDX-License-Identifier: MIT
// A line of nmblookup output against a host name, both from the input (the
// host up to the first line feed, the line after it): an answer is always a
// non-empty address token of at most 35 characters, without a space.
#include "fuzz_support.h"
#include "probe/name_query.h"
#include "probe/smb_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text = fuzz::as_text(data, size);
    size_t split = text.find('\n');
    std::string host = text.substr(0, split);
    std::string line = split == std::string::npos ? "" : text.substr(split + 1);
    taskrover::QueryLine verdict = taskrover::read_query_line(line.c_str(), host.c_str());
    if (verdict.kind == taskrover::QueryLine::Kind::address) {
        FUZZ_CHECK(!verdict.address.empty() && verdict.address.size() <= 35);
        FUZZ_CHECK(verdict.address.find(' ') == std::string::npos);
        FUZZ_CHECK(line.compare(0, verdict.address.size(), verdict.address) == 0);
    } else {
        FUZZ_CHECK(verdict.address.empty());
    }
    (void)taskrover::reads_as_dotted_quad(host.c_str());
    return 0;
}
