// SPDX-License-Identifier: MIT
// How the source tests run wget: an argument vector (no shell), standard
// error joined to standard output, the C locale for untranslated messages,
// and surroundings of the library's own so that nothing of the caller's
// changes what wget does and nothing of wget's outlives the test:
// - a private folder (0700, probe/wget_folder.h) that is wget's working
//   folder (an FTP folder listing's ".listing" lands there) and its HOME;
// - the library's own startup file, given with --config, so that neither
//   /etc/wgetrc nor ~/.wgetrc nor $WGETRC is read (wget 1.13 or later);
// - --no-hsts, so that wget writes no HSTS database into any home;
// - the login name and password in a netrc entry for the URL's own host
//   only, so that a redirect to another host does not receive them. wget
//   reads a netrc only as $HOME/.netrc: that is a link to /proc/self/fd/3,
//   the descriptor of a file with no name (a memfd, else an O_TMPFILE file,
//   else a file removed right after it was opened), so that a kill of the
//   test at any moment leaves no file that holds a credential.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "probe/wget_folder.h"

namespace taskrover {

// True when a netrc value in double quotes gives wget exactly value: wget
// reads its netrc line by line, so no line feed or carriage return can be
// carried; every other byte can, with '"' and '\' escaped by a backslash.
bool fits_netrc_value(const std::string &value);

// value in double quotes, '"' and '\' escaped.
std::string netrc_quoted(const std::string &value);

// The host wget looks up in its netrc for url (as wget receives it): the
// text after "scheme://" up to the port or the path, without the brackets
// of an IPv6 address, %HH sequences decoded as wget decodes them. nullopt
// when there is none.
std::optional<std::string> url_host(const std::string &url);

// The credentials of one source test. user and password may be null; a null
// or empty user means none, and the password counts only with a user.
class WgetCredentials {
public:
    // nullopt when a value cannot be handed over unchanged: the test then
    // fails without running wget.
    static std::optional<WgetCredentials> prepare(const char *user, const char *password);

    bool empty() const { return user_.empty(); }
    // The netrc entry that gives these credentials to host alone.
    std::string netrc_entry(const std::string &host) const;

private:
    std::string user_, password_;
};

// The private surroundings of one source test, shared by its wget runs and
// removed, folder and all, when the object goes. Making them first removes
// the folders that killed tests of the caller left.
class WgetSurroundings {
public:
    // null when the folder or its files cannot be made.
    static std::unique_ptr<WgetSurroundings> create(const WgetCredentials &credentials);
    WgetSurroundings(const WgetSurroundings &) = delete;
    WgetSurroundings &operator=(const WgetSurroundings &) = delete;

    // Starts wget with the library's fixed options, then options, then url
    // as one argument; nullopt when it cannot be started.
    std::optional<RunningCommand> start(const std::vector<std::string> &options,
                                        const std::string &url) const;

    const std::string &folder() const { return folder_->path(); }

private:
    WgetSurroundings(std::unique_ptr<WgetFolder> folder, WgetCredentials credentials)
        : folder_(std::move(folder)), credentials_(std::move(credentials)) {}
    std::unique_ptr<WgetFolder> folder_;
    WgetCredentials credentials_;
};

// False when the wait status says the program could not be executed after
// the fork (the runner's child then ends with 127, a status wget never uses):
// such a run printed nothing and must not pass for a clean one.
bool program_was_executed(int wait_status);

// True when the program ran and ended with exit status 0.
bool exited_cleanly(int wait_status);

// The size of the buffer through which wget's output is read, line by line.
constexpr int kWgetLineBufferSize = 2048;

}  // namespace taskrover
