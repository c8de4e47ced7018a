#include "probe/wget_invocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/descriptors.h"
#include "util/unique_handles.h"

namespace taskrover {
namespace {

// The white space wget trims around a wgetrc value (ASCII, whatever the
// locale).
bool is_wgetrc_space(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c); }

}  // namespace

bool fits_wgetrc_line(const std::string &value) {
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    return value.empty() || (!is_wgetrc_space(value.front()) && !is_wgetrc_space(value.back()));
}

std::unique_ptr<PrivateWgetrc> PrivateWgetrc::create(const std::string &user,
                                                     const std::string &password) {
    char folder_template[] = "/tmp/taskrover-wget.XXXXXX";
    if (!::mkdtemp(folder_template)) return nullptr;
    std::string folder = folder_template;
    std::string path = folder + "/wgetrc";
    // From here on the destructor removes what exists.
    std::unique_ptr<PrivateWgetrc> rc(new PrivateWgetrc(folder, path));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return nullptr;
    std::string content = "user=" + user + "\n";
    if (!password.empty()) content += "password=" + password + "\n";
    if (!write_all(fd.get(), content) || !fd.close()) return nullptr;
    return rc;
}

PrivateWgetrc::~PrivateWgetrc() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

std::optional<WgetLogin> WgetLogin::prepare(const char *user, const char *password) {
    WgetLogin login;
    if (!user || !*user) return login;
    std::string name = user;
    std::string secret = password ? password : "";
    if (!fits_wgetrc_line(name) || !fits_wgetrc_line(secret)) return std::nullopt;
    login.wgetrc_ = PrivateWgetrc::create(name, secret);
    if (!login.wgetrc_) return std::nullopt;
    return login;
}

std::vector<std::pair<std::string, std::string>> WgetLogin::environment() const {
    std::vector<std::pair<std::string, std::string>> env{{"LC_ALL", "C"}};
    if (wgetrc_) env.emplace_back("WGETRC", wgetrc_->path());
    return env;
}

bool program_was_executed(int wait_status) {
    return !(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 127);
}

Command wget_command(const std::vector<std::string> &options, const std::string &url,
                     const WgetLogin &login) {
    Command command;
    command.argv.push_back("wget");
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    command.argv.push_back(url);
    command.environment = login.environment();
    command.merge_stderr = true;
    return command;
}

}  // namespace taskrover
