// SPDX-License-Identifier: MIT
// Turning a NetBIOS host name into an IPv4 address with `nmblookup`.
#pragma once

#include <optional>
#include <string>

namespace taskrover {

// What one line of nmblookup's output means for a query of host_name.
struct QueryLine {
    enum class Kind { skip, no_address, address } kind = Kind::skip;
    std::string address;  // set for Kind::address
};

// The line rules: "querying ..." lines are skipped, "name_query failed ..."
// ends the search, and "<address> <name>" answers when the name begins with
// host_name (letter case aside), so that a query for srv accepts SRV<00>.
// An address token over 35 characters or a name token over 127 is no
// answer: neither fits what nmblookup prints for a reply.
QueryLine read_query_line(const char *line, const char *host_name);

// Runs `nmblookup -- host_name` and returns the first address its standard
// output gives for the name; nullopt when there is none or it cannot run.
std::optional<std::string> query_address(const char *host_name);

// query_address's answer malloc()ed; null for a null host_name, no answer or
// no memory (see get_ipstring_by_hostname).
char *query_address_text(const char *host_name);

}  // namespace taskrover
