// SPDX-License-Identifier: MIT
// How a line of an FTP server's folder listing reads, which entry of a
// listing names a file, and which name wget looks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "probe/ftp_listing.h"

namespace {

using taskrover::find_listing_entry;
using taskrover::ListingEntry;
using taskrover::ListingKind;
using taskrover::parse_listing_line;
using Kind = ListingKind;

// One table row: a listing line and what parse_listing_line must make of it. When read is false,
// expect_entry returns before it looks at name, kind and size, so those rows fill them with "",
// other and 0 only to complete the initializer.
struct LineCase {
    const char *what;
    // Built from a plain literal, so a row cannot hold a NUL byte this way: the string would end
    // there.
    std::string line;
    bool read;  // whether the line is an entry at all
    // The exact bytes expected, blanks included, but without the carriage return that ends some
    // lines and without a link's arrow and target.
    std::string name;
    Kind kind;
    // -1 means that the line gives no usable size: a DOS folder shows <DIR> in place of one, and
    // 99999999999999999999 does not fit, as int64_t ends at 9223372036854775807. A Unix folder
    // keeps the number in its column, such as 40.
    int64_t size;
};

// Turns a kind into text so that a failed comparison prints "file" against "link". Each kind needs
// a text of its own here: two kinds that both fell through to "?" would pass as equal.
const char *kind_name(Kind kind) {
    switch (kind) {
    case Kind::file: return "file";
    case Kind::folder: return "folder";
    case Kind::link: return "link";
    case Kind::other: return "other";
    }
    // Reached only by a value without a case above. As the switch has no default, compilers that
    // warn about unhandled enumerators can point here when a kind is added.
    return "?";
}

// Shared by the Unix and DOS tables. A failed ASSERT_EQ returns from this function only, so the
// caller's loop goes on with the next row; it also requires the return type to stay void.
void expect_entry(const std::optional<ListingEntry> &entry, const LineCase &c) {
    ASSERT_EQ(entry.has_value(), c.read);
    // Both sides agree here that there is no entry, and reading through an empty optional below
    // would be undefined behaviour.
    if (!entry) return;
    EXPECT_EQ(std::string(entry->name), c.name);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses.
    EXPECT_STREQ(kind_name(entry->kind), kind_name(c.kind));
    EXPECT_EQ(entry->size, c.size);
}

// The table is laid out by hand, one case to a row or two.
// clang-format off
TEST(ListingLine, UnixForm) {
    // Taken together, the rows fix the size as the number just before month, day and time,
    // wherever those stand. In "1 Jan 12 42 Mar 3 10:00 x", Jan read as the month would have 12 as
    // its day, but 42 is no time; so Mar is the month and the size is 42, not 1. One blank after
    // the time separates the name and further ones belong to it: two blanks before "lead" give "
    // lead", and "  -> x" on a link leaves an empty name, hence no entry.
    const LineCase cases[] = {
        // As vsftpd, proftpd and pyftpdlib send them (measured).
        {"vsftpd file", "-rw-r--r--    1 0        0            5000 Dec 25 14:55 a.bin\r",
         true, "a.bin", Kind::file, 5000},
        {"proftpd file", "-rw-r--r--   1 root     root         7000 Dec 25 14:56 b.bin",
         true, "b.bin", Kind::file, 7000},
        {"empty file", "-rw-r--r--   1 root     root            0 Dec 25 14:56 empty.bin",
         true, "empty.bin", Kind::file, 0},
        {"folder", "drwxr-xr-x    2 0        0              40 Dec 25 14:55 sub\r",
         true, "sub", Kind::folder, 40},
        {"the folder itself", "drwxr-xr-x    4 0        0             160 Dec 25 14:55 .\r",
         true, ".", Kind::folder, 160},
        {"the folder above", "drwxr-xr-x    4 0        0             160 Dec 25 14:55 ..",
         true, "..", Kind::folder, 160},
        {"link: the name ends before the arrow",
         "lrwxrwxrwx   1 root     root            5 Dec 25 14:56 link.bin -> b.bin\r",
         true, "link.bin", Kind::link, 5},
        {"link whose target holds an arrow",
         "lrwxrwxrwx   1 root root 5 Dec 25 14:56 l -> a -> b", true, "l", Kind::link, 5},
        {"an arrow in a file's name is part of it",
         "-rw-r--r--   1 root root 5 Dec 25 14:56 a -> b", true, "a -> b", Kind::file, 5},
        // Spaces inside and at the ends of a name belong to it.
        {"name with spaces", "-rw-r--r--   1 root root 1 Dec 25 14:56 with space.bin",
         true, "with space.bin", Kind::file, 1},
        {"name starting with a space", "-rw-r--r--   1 root root 1 Dec 25 14:56  lead",
         true, " lead", Kind::file, 1},
        {"name ending with a space", "-rw-r--r--   1 root root 1 Dec 25 14:56 trail \r",
         true, "trail ", Kind::file, 1},
        {"name that looks like a date",
         "-rw-r--r--   1 root root 1 Dec 25 14:56 Jan 1 2020 x", true, "Jan 1 2020 x",
         Kind::file, 1},
        {"bytes above 0x7F", "-rw-r--r--   1 0 0 12 Dec 25 14:57 caf\xc3\xa9.bin",
         true, "caf\xc3\xa9.bin", Kind::file, 12},
        // Other columns.
        {"a year for the time", "-rw-r--r--   1 owner group 42 Mar  3  2021 old.txt",
         true, "old.txt", Kind::file, 42},
        {"no group column", "-rw-r--r-- 1 owner 42 Mar 3 10:00 nogroup.txt",
         true, "nogroup.txt", Kind::file, 42},
        {"an owner named like a month", "-rw-r--r-- 1 Jan 12 42 Mar 3 10:00 x",
         true, "x", Kind::file, 42},
        {"seconds in the time", "-rw-r--r-- 1 o g 42 Mar 3 10:00:59 s", true, "s",
         Kind::file, 42},
        {"month in small letters", "-rw-r--r-- 1 o g 42 mar 3 10:00 m", true, "m",
         Kind::file, 42},
        {"an ACL mark after the mode", "-rw-r--r--+ 1 o g 42 Mar 3 10:00 acl", true, "acl",
         Kind::file, 42},
        {"a size beyond 4 GiB", "-rw-r--r-- 1 o g 5000000000 Mar 3 10:00 big", true, "big",
         Kind::file, 5000000000LL},
        {"a size beyond 64 bits", "-rw-r--r-- 1 o g 99999999999999999999 Mar 3 10:00 huge",
         true, "huge", Kind::file, -1},
        // Devices, pipes and sockets are no files.
        {"character device (its minor number read as the size)",
         "crw-rw-rw-   1 root root 1, 3 Dec 25 14:56 null", true, "null", Kind::other, 3},
        {"block device with a plain size", "brw-rw----   1 root disk 0 Dec 25 14:56 sda", true,
         "sda", Kind::other, 0},
        {"pipe", "prw-r--r--   1 root root 0 Dec 25 14:56 fifo", true, "fifo", Kind::other, 0},
        {"socket", "srwxr-xr-x   1 root root 0 Dec 25 14:56 sock", true, "sock", Kind::other,
         0},
        // Lines that are no entry.
        {"total line", "total 12", false, "", Kind::other, 0},
        {"empty line", "", false, "", Kind::other, 0},
        {"carriage return alone", "\r", false, "", Kind::other, 0},
        {"no name after the time", "-rw-r--r-- 1 o g 42 Mar 3 10:00", false, "", Kind::other,
         0},
        {"only a blank after the time", "-rw-r--r-- 1 o g 42 Mar 3 10:00 ", false, "",
         Kind::other, 0},
        {"link without a name", "lrwxrwxrwx 1 o g 1 Mar 3 10:00  -> x", false, "",
         Kind::other, 0},
        {"size that is no number", "-rw-r--r-- 1 o g 4k Mar 3 10:00 x", false, "",
         Kind::other, 0},
        {"no month", "-rw-r--r-- 1 o g 42 Mon 3 10:00 x", false, "", Kind::other, 0},
        {"day out of range", "-rw-r--r-- 1 o g 42 Mar 32 10:00 x", false, "", Kind::other, 0},
        {"mode too short", "-rw-r--r- 1 o g 42 Mar 3 10:00 x", false, "", Kind::other, 0},
        {"mode of other letters", "-rw-r--q-- 1 o g 42 Mar 3 10:00 x", false, "",
         Kind::other, 0},
        {"server message", "550 No files found.", false, "", Kind::other, 0},
        {"garbage", "\x01\x02\xff -> ..", false, "", Kind::other, 0},
    };
    // The braces are the body of a lambda called at once for each row, so capturing c by reference
    // is sound and the trace ends with its row.
    for (const LineCase &c : cases) [&] {
        SCOPED_TRACE(c.what);
        // The temporary entry lasts until this statement ends and c.line lasts longer, so the
        // check holds even if the name points into the line.
        expect_entry(parse_listing_line(c.line), c);
    }();
}

// Unlike in the Unix form, a run of blanks before the name is skipped whole: "<DIR>          name"
// gives "name". The size must be digits throughout, so "1,234" makes the line no entry instead of
// giving 1. When adding names with bytes above 0x7F, note that a \x escape swallows all hex digits
// after it; "\xe9.bin" works because a dot is none.
TEST(ListingLine, DosForm) {
    const LineCase cases[] = {
        {"folder", "12-25-26  10:00AM       <DIR>          name", true, "name", Kind::folder, -1},
        {"file", "12-25-26  10:00AM                 1234 name\r", true, "name", Kind::file,
         1234},
        {"empty file", "12-25-26  10:00PM                    0 empty.bin", true, "empty.bin",
         Kind::file, 0},
        {"name with spaces", "12-25-26  03:01PM                    1 a b.bin\r", true,
         "a b.bin", Kind::file, 1},
        {"one blank before the name", "12-25-26  03:01PM <DIR> a dir", true, "a dir",
         Kind::folder, -1},
        {"four-digit year, 24-hour time", "12-25-2026  22:00  77 late.txt", true, "late.txt",
         Kind::file, 77},
        {"small letters", "12-25-26  10:00am  <dir>  lower", true, "lower", Kind::folder, -1},
        {"the folder itself", "12-25-26  10:00AM  <DIR>  .", true, ".", Kind::folder, -1},
        {"bytes above 0x7F", "12-25-26  10:00AM  12 caf\xe9.bin", true, "caf\xe9.bin",
         Kind::file, 12},
        {"no name", "12-25-26  10:00AM  <DIR>  ", false, "", Kind::other, 0},
        {"no name, no blank", "12-25-26  10:00AM  1234", false, "", Kind::other, 0},
        {"not a date", "12/25/26  10:00AM  1234 name", false, "", Kind::other, 0},
        {"not a time", "12-25-26  10.00AM  1234 name", false, "", Kind::other, 0},
        {"neither a size nor <DIR>", "12-25-26  10:00AM  <JUNCTION>  name", false, "",
         Kind::other, 0},
        {"size that is no number", "12-25-26  10:00AM  1,234 name", false, "", Kind::other,
         0},
    };
    for (const LineCase &c : cases) [&] {
        SCOPED_TRACE(c.what);
        expect_entry(parse_listing_line(c.line), c);
    }();
}
// clang-format on

TEST(ListingEntry, TheLineThatNamesExactlyTheName) {
    // a.bin also begins one name and ends another, and the three sizes 5000, 3 and 4 tell which
    // line was taken. The garbage line stands before last.bin, so an unreadable line must be
    // passed over without ending the search, and last.bin has no line end after it.
    const std::string vsftpd =
        "drwxr-xr-x    4 0        0             160 Dec 25 14:55 .\r\n"
        "drwxr-xr-x    4 0        0             160 Dec 25 14:55 ..\r\n"
        "-rw-r--r--    1 0        0            5000 Dec 25 14:55 a.bin\r\n"
        "-rw-r--r--    1 0        0               3 Dec 25 14:55 a.bin.old\r\n"
        "-rw-r--r--    1 0        0               4 Dec 25 14:55 b a.bin\r\n"
        "drwxr-xr-x    2 0        0              40 Dec 25 14:55 sub\r\n"
        "garbage that names a.bin\r\n"
        "-rw-r--r--    1 0        0               0 Dec 25 14:55 last.bin";
    struct Case {
        const char *name;
        // When false, kind and size are fillers that are not compared.
        bool found;
        Kind kind;
        int64_t size;
    } cases[] = {
        {"a.bin", true, Kind::file, 5000}, {"a.bin.old", true, Kind::file, 3},
        {"b a.bin", true, Kind::file, 4},  {"sub", true, Kind::folder, 40},
        {".", true, Kind::folder, 160},    {"..", true, Kind::folder, 160},
        {"last.bin", true, Kind::file, 0}, {"a", false, Kind::other, 0},
        {"bin", false, Kind::other, 0},    {"a.bin ", false, Kind::other, 0},
        {"A.BIN", false, Kind::other, 0},  {"garbage", false, Kind::other, 0},
        {"", false, Kind::other, 0},       {"missing", false, Kind::other, 0},
    };
    // Both the failed ASSERT_EQ and the plain return below leave just this lambda. Directly in the
    // loop they would end the test at the first missing name, and the later cases would not run.
    for (const Case &c : cases)
        [&] {
            // The quotes make the empty name and the blank at the end of "a.bin " visible in a
            // failure message.
            SCOPED_TRACE(std::string("name \"") + c.name + "\"");
            std::optional<ListingEntry> entry = find_listing_entry(vsftpd, c.name);
            ASSERT_EQ(entry.has_value(), c.found);
            if (!entry) return;
            EXPECT_EQ(std::string(entry->name), c.name);
            EXPECT_STREQ(kind_name(entry->kind), kind_name(c.kind));
            EXPECT_EQ(entry->size, c.size);
        }();
    // Of two entries of one name, the first counts.
    std::optional<ListingEntry> first = find_listing_entry(
        "drwxr-xr-x 2 0 0 40 Dec 25 14:55 twice\n-rw-r--r-- 1 0 0 9 Dec 25 14:55 twice\n", "twice");
    // Must stay an ASSERT: the next line dereferences the result.
    ASSERT_TRUE(first);
    // The kind alone shows which line won, since the second "twice" is a file of 9 bytes.
    EXPECT_EQ(first->kind, Kind::folder);
    EXPECT_FALSE(find_listing_entry("", "a.bin"));
}

// The path is split at its slashes and only the last piece is decoded, to raw bytes without any
// charset conversion: "a%20b/c%20d.bin" gives "c d.bin", and %e9 becomes the single byte 0xE9. An
// encoded "?" or "#" stays in the name. Where the path ends in ".", ".." or a slash, or is absent,
// the result is empty, a name for which the test above expects no entry.
TEST(ListedName, TheLastNameOfThePathDecoded) {
    struct Case {
        const char *url, *name;
    } cases[] = {
        {"ftp://host/f.bin", "f.bin"},
        {"ftp://host:2121/dir/sub/f.bin", "f.bin"},
        {"ftp://host/a%20b/c%20d.bin", "c d.bin"},
        {"ftp://host/caf%e9.bin", "caf\xe9.bin"},
        {"ftp://host/caf%c3%a9.bin", "caf\xc3\xa9.bin"},
        {"ftp://host/a%3fb%3dc%26d%23e%20f", "a?b=c&d#e f"},
        {"ftp://host/dir/..", ""},
        {"ftp://host/dir/.", ""},
        {"ftp://host/dir/...", "..."},
        {"ftp://host", ""},
        {"ftp://host/", ""},
    };
    // No lambda is needed here, because EXPECT_EQ does not return on failure and the trace ends
    // with each turn of the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // This compares contents as long as the function returns a string class; two plain char
        // pointers would be compared by address.
        EXPECT_EQ(taskrover::ftp_listed_name(c.url), c.name);
    }
}

}  // namespace
