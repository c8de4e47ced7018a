// How the source tests run wget: an argument vector (no shell), standard
// error joined to standard output, the C locale for untranslated messages,
// and a login name and password handed over in a private startup file
// (wgetrc) rather than on any command line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/command_runner.h"

namespace taskrover {

// A wgetrc holding user= and, when given, password=, in a folder of its own
// under /tmp that only this process can enter (0700, file 0600). Removed,
// folder included, when the object goes.
class PrivateWgetrc {
public:
    // null when the file cannot be made.
    static std::unique_ptr<PrivateWgetrc> create(const std::string &user,
                                                 const std::string &password);
    ~PrivateWgetrc();
    PrivateWgetrc(const PrivateWgetrc &) = delete;
    PrivateWgetrc &operator=(const PrivateWgetrc &) = delete;

    const std::string &path() const { return path_; }

private:
    PrivateWgetrc(std::string folder, std::string path)
        : folder_(std::move(folder)), path_(std::move(path)) {}
    std::string folder_;
    std::string path_;
};

// True when a wgetrc line "name=value" gives wget exactly value: wget ends a
// line at a line feed and trims white space around the value, so a value
// with a line feed or carriage return anywhere, or white space at either
// end, would reach the server changed.
bool fits_wgetrc_line(const std::string &value);

// The credentials of one source test. user and password may be null; a null
// or empty user means none, and the password counts only with a user.
class WgetLogin {
public:
    // nullopt when the credentials cannot be handed over unchanged or the
    // startup file cannot be made: the test then fails without running wget.
    static std::optional<WgetLogin> prepare(const char *user, const char *password);

    // Environment for wget: LC_ALL=C, and WGETRC when there are credentials.
    std::vector<std::pair<std::string, std::string>> environment() const;

private:
    std::unique_ptr<PrivateWgetrc> wgetrc_;
};

// wget with the options and, last, the URL as one argument; stderr joined.
Command wget_command(const std::vector<std::string> &options, const std::string &url,
                     const WgetLogin &login);

// False when the wait status says the program could not be executed after
// the fork (the runner's child then ends with 127, a status wget never uses):
// such a run printed nothing and must not pass for a clean one.
bool program_was_executed(int wait_status);

// The size of the buffer through which wget's output is read, line by line.
constexpr int kWgetLineBufferSize = 2048;

}  // namespace taskrover
