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

// The source side of a task or a test, as the command line and (for renew)
// the task give it.
struct SourceCredentials {
    std::optional<std::string> user;  // --src-user, when given
    bool user_stored = false;         // renew: the task names a source user already
    bool password_stored = false;     // renew: the task holds a source password already
    bool password_stdin = false;      // --password-stdin
};

// Throws UsageError for --password-stdin without a source user (given or
// stored): the password would belong to nobody. Checked before anything
// else happens, with the other faults of the command line.
void check_source_credentials(const SourceCredentials &source);

// The source password, the same way in every subcommand: with
// --password-stdin the first line of standard input, else
// TASKROVER_SRC_PASSWORD, else, for a user given on a terminal, the prompt
// "Password for source user USER: ". Nothing when no password is given.
// Throws UsageError as check_source_credentials(), and when a user is given
// and no password comes, unless the task keeps the one it has: a source user
// is never stored or tested without a password (an empty one is given as
// TASKROVER_SRC_PASSWORD=).
std::optional<std::string> read_source_password(const SourceCredentials &source);

}  // namespace taskrover_cli
