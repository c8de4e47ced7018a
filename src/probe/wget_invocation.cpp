// SPDX-License-Identifier: MIT
#include "probe/wget_invocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/descriptors.h"
#include "platform/unique_handles.h"
#include "probe/wget_output.h"

namespace taskrover {
namespace {

// The library's own startup file: wget reads it instead of every other one.
constexpr const char kWgetrc[] =
    "# Written by the source test for this wget run alone. Given with\n"
    "# --config, it keeps /etc/wgetrc, ~/.wgetrc and $WGETRC unread.\n"
    "netrc = on\n";

// Where wget, reading $HOME/.netrc, finds the descriptor it inherited as 3.
constexpr const char kNetrcLink[] = "/proc/self/fd/3";

// A readable and writable file that has no name from the start (memfd, or
// O_TMPFILE in folder) or loses it at once (old kernels): a kill at any
// moment leaves nothing on disk. Close-on-exec; -1 on failure.
UniqueFd unnamed_file(const std::string &folder) {
#ifdef SYS_memfd_create
    int fd = static_cast<int>(::syscall(SYS_memfd_create, "taskrover-netrc", 1u /* MFD_CLOEXEC */));
    if (fd >= 0) return UniqueFd(fd);
#endif
#ifdef O_TMPFILE
    int tmp = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (tmp >= 0) return UniqueFd(tmp);
#endif
    std::string path = folder + "/netrc.unlinked";
    UniqueFd named(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (named && ::unlink(path.c_str()) != 0) return UniqueFd();
    return named;
}

}  // namespace

bool fits_netrc_value(const std::string &value) {
    return value.find_first_of("\r\n") == std::string::npos;
}

std::string netrc_quoted(const std::string &value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::optional<std::string> url_host(const std::string &url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    host = percent_decoded(host);
    if (host.empty() || !fits_netrc_value(host)) return std::nullopt;
    return host;
}

std::optional<WgetCredentials> WgetCredentials::prepare(const char *user, const char *password) {
    WgetCredentials credentials;
    if (!user || !*user) return credentials;
    credentials.user_ = user;
    credentials.password_ = password ? password : "";
    if (!fits_netrc_value(credentials.user_) || !fits_netrc_value(credentials.password_))
        return std::nullopt;
    return credentials;
}

std::string WgetCredentials::netrc_entry(const std::string &host) const {
    std::string entry = "machine " + netrc_quoted(host) + " login " + netrc_quoted(user_);
    if (!password_.empty()) entry += " password " + netrc_quoted(password_);
    return entry + "\n";
}

std::unique_ptr<WgetSurroundings> WgetSurroundings::create(const WgetCredentials &credentials) {
    remove_stale_wget_folders();
    std::unique_ptr<WgetFolder> folder = WgetFolder::claim();
    if (!folder) return nullptr;
    std::unique_ptr<WgetSurroundings> made(new WgetSurroundings(std::move(folder), credentials));
    const std::string &path = made->folder();
    UniqueFd rc(::open((path + "/wgetrc").c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!rc || !write_all(rc.get(), kWgetrc) || !rc.close()) return nullptr;
    if (!credentials.empty() && ::symlink(kNetrcLink, (path + "/.netrc").c_str()) != 0)
        return nullptr;
    return made;
}

std::optional<RunningCommand> WgetSurroundings::start(const std::vector<std::string> &options,
                                                      const std::string &url) const {
    Command command;
    const std::string &folder = this->folder();
    command.argv = {"wget", "--config=" + folder + "/wgetrc", "--no-hsts"};
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    command.argv.push_back(url);
    command.environment = {{"LC_ALL", "C"}, {"HOME", folder}};
    command.removed_environment = {"WGETRC"};
    command.working_folder = folder;
    command.merge_stderr = true;

    // The netrc is made for each run, since the host can differ between
    // runs; the runner's child holds its own copy of the descriptor, so ours
    // is closed as soon as wget has started.
    UniqueFd netrc;
    if (!credentials_.empty()) {
        netrc = UniqueFd(above_standard_descriptors(unnamed_file(folder).release()));
        if (!netrc) return std::nullopt;
        // A URL without a host that netrc can name gets an empty netrc:
        // the descriptor must be there all the same, or the link would lead
        // to whatever wget itself has open as 3.
        std::optional<std::string> host = url_host(url);
        if (host && !write_all(netrc.get(), credentials_.netrc_entry(*host))) return std::nullopt;
        command.inherited_fds.push_back(netrc.get());
    }
    return RunningCommand::start(command);
}

bool program_was_executed(int wait_status) {
    return !(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 127);
}

bool exited_cleanly(int wait_status) {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

}  // namespace taskrover
