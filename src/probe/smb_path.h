// SPDX-License-Identifier: MIT
// SMB sources written as //host/share[/path]: splitting them into their
// parts, and the password form the CIFS mount options need.
#pragma once

#include <string>

#include "taskrover.h"

namespace taskrover {

// True when host reads as four decimal integers joined by dots, the way
// sscanf("%d.%d.%d.%d") accepts it (leading blanks and signs before each
// number, anything after the fourth). Such a host is used as it stands;
// any other host is a NetBIOS name to look up.
bool reads_as_dotted_quad(const char *host);

// Fills parts from smb_path; false when the path is not //host/share[/...]
// or a part does not fit its 255-character field. A host given by name is
// replaced by the address the name query finds, when it finds one.
bool split_smb_path(const char *smb_path, smb_path_parts &parts);

// password with every comma written twice: the CIFS client reads a doubled
// comma inside pass= as one literal comma, and a single one as the end of
// the option.
std::string doubled_commas(const std::string &password);

// The C interface's forms (parse_smb_path, double_passwd_comma), which
// refuse null arguments.
int split_smb_path_into(const char *smb_path, smb_path_parts *parts);
char *doubled_commas_text(const char *password);

}  // namespace taskrover
