// SPDX-License-Identifier: MIT
#include "passwords.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_error.h"
#include "text_output.h"

namespace taskrover_cli {

// Gets a password from an environment variable, a terminal prompt without echo, or the first line
// of standard input. read_source_password checks the credentials first, then takes one of these
// ways and refuses a user left without a password. The prompt holds an EchoOff object while it
// reads; that object and the signal handler share the saved terminal settings and the flag, so
// both a normal end and an interrupt bring echo back.
const char *const kSourcePasswordVariable = "TASKROVER_SRC_PASSWORD";
const char *const kDestinationPasswordVariable = "TASKROVER_DST_PASSWORD";

namespace {

// The terminal settings to restore, also when the user interrupts the
// prompt: a shell left without echo is no way to end.
struct termios g_saved_terminal;
volatile sig_atomic_t g_echo_off = 0;

// Restoring the default action before raising again lets the signal end the process as itself, so
// the parent sees a death by signal.
void restore_and_reraise(int signal_number) {
    if (g_echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

class EchoOff {
public:
    EchoOff() {
        // When this fails, the flag and count_ stay 0, so the destructor changes nothing.
        if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0) return;
        struct termios quiet = g_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the line break, so Enter moves the cursor on.
        quiet.c_lflag |= ECHONL;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            previous_[count_++] = {s, signal(s, restore_and_reraise)};
        // TCSAFLUSH also discards unread input, so keys typed ahead do not slip into the password.
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) g_echo_off = 1;
    }
    ~EchoOff() {
        if (g_echo_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
        g_echo_off = 0;
        // The old handlers return only after the terminal is restored.
        for (int i = 0; i < count_; ++i) signal(previous_[i].number, previous_[i].handler);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    struct Saved {
        int number;
        sighandler_t handler;
    };
    Saved previous_[4] = {};
    int count_ = 0;
};

// Reads up to the line break; false when the input ended first.
bool read_line(std::string &line) {
    char c;
    for (;;) {
        // One byte per read leaves whatever follows the line break unread on standard input.
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (c == '\n') return true;
        line.push_back(c);
    }
}

std::string prompt_without_echo(const std::string &prompt) {
    std::string line;
    bool ended;
    {
        // Echo goes off before the prompt shows, so nothing typed after it
        // can appear on the screen.
        EchoOff quiet;
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        ended = read_line(line);
    }
    if (!ended) {
        std::fputc('\n', stderr);  // the line the prompt left open
        explicit_bzero(&line[0], line.size());
        throw Failure("no password given (end of input at the prompt)");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string read_password_line_from_stdin() {
    std::string line;
    // A last line without a line break still counts; a lone line break gives an empty password.
    if (!read_line(line) && line.empty())
        throw Failure("--password-stdin: standard input holds no password line");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> read_password(const char *variable, const std::string &prompt) {
    if (const char *value = std::getenv(variable)) {
        // Copied before unsetenv, because value points into the environment. A variable set to
        // nothing yields an empty password, not a prompt.
        std::string password = value;
        unsetenv(variable);
        return password;
    }
    if (!prompt.empty() && isatty(STDIN_FILENO)) return prompt_without_echo(prompt);
    return std::nullopt;
}

void check_source_credentials(const SourceCredentials &source) {
    if (source.password_stdin && !source.user && !source.user_stored)
        throw UsageError(
            "--password-stdin reads the source user's password: give the user with --src-user");
}

std::optional<std::string> read_source_password(const SourceCredentials &source) {
    check_source_credentials(source);
    std::optional<std::string> password;
    if (source.password_stdin)
        password = read_password_line_from_stdin();
    else
        password =
            read_password(kSourcePasswordVariable,
                          source.user ? "Password for source user " + printable(*source.user) + ": "
                                      : "");
    // An empty password passes here, since only a missing one is refused.
    if (source.user && !password && !source.password_stored)
        throw UsageError("--src-user " + printable(*source.user) + " needs a password: set " +
                         kSourcePasswordVariable +
                         ", use --password-stdin, or run on a terminal to be asked");
    return password;
}

}  // namespace taskrover_cli
