// SPDX-License-Identifier: MIT
// The lines of wget's output that the HTTP and FTP source tests rely on,
// recognised by pure functions on one line (as fgetline delivers it, without
// its line end). wget runs in the C locale, so these are its English texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace taskrover {

// HTTP: "Length: 1234 (1.2K) [type]", leading white space and any letter
// case allowed; the number behind "length:", or -1 when no number stands
// there: wget says "Length: unspecified" for a reply that gives no length
// (a folder listing the server makes up, a reply sent in chunks), whose
// size is unknown, not 0.
std::optional<int64_t> http_length_line(const char *line);

// HTTP: the whole line "Remote file exists." or, from wget versions that say
// so for pages that may hold links, "Remote file exists and could contain
// further links,", in any letter case.
bool is_http_confirmation(const char *line);

// FTP: "==> SIZE name ... 5000" (leading white space and any letter case of
// "==> SIZE " allowed) whose last word starts with a digit; that number.
std::optional<int64_t> ftp_size_line(const char *line);

// FTP: "File `name' exists." (older wget) or "File 'name' exists." (wget in
// the C locale), after leading white space.
bool is_ftp_confirmation(const char *line);

// text with each %HH sequence replaced by its byte, as wget decodes a URL
// before it prints a host or a folder name.
std::string percent_decoded(const std::string &text);

// What wget echoes of an FTP request (url as wget receives it, user the
// login name or null): the URL as given, decoded and as wget prints it (its
// %HH sequences of bytes above 0x7F in capitals), and the host, the user
// name and each folder or file name of the path, as given, decoded and as
// wget prints names (bytes above 0x7F as octal escapes, "\303\244"). They
// stand in wget's output as names ("--date--  URL", "==> CWD (1)
// /failed-jobs"), not as wget's own words.
std::vector<std::string> ftp_request_echoes(const std::string &url, const char *user);

// FTP folder test: the line holds one of the texts wget prints when it cannot
// log in, reach the server or enter the folder. Each echo that holds such a
// text is blanked out of the line first, so that a folder named failed-jobs
// or Error-logs does not count as a failure; the texts keep their meaning
// everywhere else in the line.
bool is_ftp_folder_failure(const char *line, const std::vector<std::string> &echoes = {});

}  // namespace taskrover
