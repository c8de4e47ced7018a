// SPDX-License-Identifier: MIT
// Why a wget run found no source, read from the lines it printed (in the C
// locale, so in its English texts): the status of the server's last HTTP
// reply, a refused connection, a name without an address, a time-out, a
// refused login, a missing file or folder; where none of these stands
// there, the words of the last line that reported a failure, with every
// credential blanked out.
#pragma once

#include <string>
#include <vector>

#include "probe/probe_reason.h"

namespace taskrover {

// The texts of a test that no reason may show: the password and the user
// name and password inside the URL ("scheme://user:password@host/"), each
// as written and percent-decoded.
std::vector<std::string> reason_secrets(const std::string &url, const char *password);

// Reads the lines of one wget run, one by one, as they come.
class WgetReasonReader {
public:
    explicit WgetReasonReader(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

    void read(const char *line);
    // The last fixed reason read; else the last failure line in words; else
    // none.
    ProbeReason reason() const;

private:
    std::vector<std::string> secrets_;
    ProbeReason fixed_;
    std::string failure_line_;
};

}  // namespace taskrover
