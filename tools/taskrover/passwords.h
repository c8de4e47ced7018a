// SPDX-License-Identifier: MIT
// Passwords reach the tool from the environment or from a prompt on the
// terminal, never from the command line, where every user of the machine
// could read them in the process list.
#pragma once

#include <optional>
#include <string>

namespace taskrover_cli {

extern const char *const kSourcePasswordVariable;       // TASKROVER_SRC_PASSWORD
extern const char *const kDestinationPasswordVariable;  // TASKROVER_DST_PASSWORD

// The password in the variable, when it is set; it is then removed from the
// environment so that no program the library starts inherits it. Otherwise,
// when prompt is not empty and standard input is a terminal, the line typed
// without echo after prompt (shown on standard error). Otherwise nothing.
// At the prompt, an end of input (Ctrl-D) before the line ends throws
// Failure: the user gave up, and testing or storing an empty password
// instead would be a guess.
std::optional<std::string> read_password(const char *variable, const std::string &prompt);

// The first line of standard input (without its line break), for scripts:
// --password-stdin, as git and docker have it. Throws Failure when standard
// input is empty.
std::string read_password_line_from_stdin();

}  // namespace taskrover_cli
