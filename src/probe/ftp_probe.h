// SPDX-License-Identifier: MIT
// The FTP source test (test_ftp_conn).
#pragma once

#include <string>

#include "probe/probe_reason.h"
#include "taskrover.h"

namespace taskrover {

// Whether the FTP file (dl_type 0) or folder (1) at url can be reached, and
// a file's size; kFailedVerdict, with the reason, on every failure. url is
// UTF-8; wget asks for it in charset (see ftp_url_in_charset).
ProbeOutcome probe_ftp(const char *url, int dl_type, const char *user, const char *password,
                       const char *charset);

// url as the server names it, before the percent-encoding: converted from
// UTF-8 to charset when one is given and the conversion works, else
// unchanged. Through iconv, so in the caller's process: the test helper,
// linked statically, cannot load iconv's modules reliably, and gets the
// converted URL in its request.
std::string ftp_url_in_charset(const char *url, const char *charset);

// probe_ftp with url already converted: server_url is what
// ftp_url_in_charset(url, charset) gave.
ProbeOutcome probe_ftp_converted(const char *url, const std::string &server_url, int dl_type,
                                 const char *user, const char *password);

}  // namespace taskrover
