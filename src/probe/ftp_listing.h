// SPDX-License-Identifier: MIT
// The folder listing an FTP server sends for LIST, as wget keeps it for a
// file URL (".listing" in its working folder with --no-remove-listing), read
// for one name: whether the server lists it as a file, a folder, a link or
// something else, and the size it gives. Pure functions on the text; names
// are bytes in the server's character set, compared exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace taskrover {

enum class ListingKind { file, folder, link, other };

struct ListingEntry {
    std::string_view name;  // inside the line it was read from
    ListingKind kind;
    int64_t size;  // -1 where the line gives none that fits (a DOS folder)
};

// One line of a listing, without its line feed; a final carriage return is
// no part of the name. Two forms are read:
// - Unix `ls -l`: "-rw-r--r--   1 owner group   5000 Dec 25 14:55 name",
//   the group may be missing, a year may stand for the time, and a link
//   reads "lrwxrwxrwx ... name -> target" (its name ends before " -> ");
//   the first letter gives the kind: '-' file, 'd' folder, 'l' link, any
//   other (a device, a pipe, a socket) other.
// - DOS, from Windows servers: "12-25-26  10:00AM       <DIR>          name"
//   and "12-25-26  10:00AM                 1234 name" (a four-digit year
//   and a 24-hour time without AM or PM as well).
// nullopt for every other line ("total 12", a message, garbage) and for an
// entry without a name.
std::optional<ListingEntry> parse_listing_line(std::string_view line);

// The entry of the first line of listing (lines ending with a line feed,
// the last one perhaps without) that names exactly name; nullopt when none.
std::optional<ListingEntry> find_listing_entry(std::string_view listing, std::string_view name);

// The name wget looks for in the listing of a file URL (url as wget receives
// it): the last name of its path, %HH sequences decoded. Empty where the URL
// names a folder to wget: no path, or one that ends with "." or "..".
std::string ftp_listed_name(const std::string &url);

// The most of a listing that the FTP test reads; a larger one is not read.
constexpr size_t kMaxListingBytes = 4u << 20;

}  // namespace taskrover
