// SPDX-License-Identifier: MIT
// A server's folder listing as the FTP file test reads it: arbitrary bytes
// read line by line and searched for names. Every entry lies inside its
// line and has a name; a link's name holds no arrow; an entry that is found
// names exactly what was asked for, and a name some line gives is found.
#include <string_view>

#include "fuzz_support.h"
#include "probe/ftp_listing.h"

using namespace taskrover;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view listing(reinterpret_cast<const char *>(data), size);
    std::string first_name;
    for (std::string_view rest = listing; !rest.empty();) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::optional<ListingEntry> entry = parse_listing_line(line);
        if (!entry) continue;
        FUZZ_CHECK(!entry->name.empty());
        FUZZ_CHECK(entry->name.data() >= line.data());
        FUZZ_CHECK(entry->name.data() + entry->name.size() <= line.data() + line.size());
        FUZZ_CHECK(entry->size >= -1);
        if (entry->kind == ListingKind::link)
            FUZZ_CHECK(entry->name.find(" -> ") == std::string_view::npos);
        if (first_name.empty()) first_name = std::string(entry->name);
    }
    for (const std::string &name : {first_name, std::string("f.bin")}) {
        std::optional<ListingEntry> found = find_listing_entry(listing, name);
        if (found) FUZZ_CHECK(found->name == name);
        if (!name.empty() && name == first_name) FUZZ_CHECK(found.has_value());
    }
    // The input as a URL: the name wget would look for is no longer than it.
    FUZZ_CHECK(ftp_listed_name(std::string(listing)).size() <= size);
    return 0;
}
