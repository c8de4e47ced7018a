// SPDX-License-Identifier: MIT
// What the tool can tell about a download source before anything is sent
// or tested: its kind (by the same first characters the library goes by),
// whether it is written in a form that can work, and whether the programs
// and privileges its test needs are there.
#pragma once

#include <string>

namespace taskrover_cli {

enum class SourceKind { Smb, Http, Ftp, Local };

// The library's choice: "//" SMB, "http" HTTP, "ftp" FTP, else a local path.
SourceKind source_kind(const std::string &source);

// Whether source is a URL with a user name or password inside its host part
// (shown in listings and process lists; the tool takes --src-user and
// TASKROVER_SRC_PASSWORD instead).
bool url_holds_credentials(const std::string &source);
// The refusal of such a URL.
extern const char *const kCredentialsInUrl;

// Why source cannot be right as written, or an empty text. folder says
// whether a folder is asked for. The rules: a URL with a user name or
// password inside (they are shown in listings and process lists; the tool
// takes --src-user and TASKROVER_SRC_PASSWORD instead); an unknown scheme
// ("htp://"); a URL without a host; FTP folders end with '/' and FTP files
// do not; HTTP sources are files only; SMB sources are //host/share[/path];
// local paths are absolute.
std::string source_problem(const std::string &source, bool folder);

// The program, looked up on PATH as the library's commands would find it,
// or an empty text when it is not there.
std::string find_on_path(const std::string &program);

// Why the test of source cannot run here (a missing wget or nmblookup, no
// root for an SMB mount), or an empty text.
std::string missing_for_test(const std::string &source);

// Text with a control byte (C0 or DEL) in it.
bool has_control_byte(const std::string &text);

}  // namespace taskrover_cli
