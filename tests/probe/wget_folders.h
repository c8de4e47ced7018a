// SPDX-License-Identifier: MIT
// What the folder tests of wget's private folders share: a server that keeps
// wget waiting, the test folders in /tmp and their owners, the processes a
// test started.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tr_test {

// Takes connections on 127.0.0.1 and never answers, so that wget waits (for
// its read time-out) while the test that started it is killed.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        hang_up();
        ::close(listener_);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Takes the next connection; false when none came within 20 s.
    bool wait_for_connection() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20 * 1000) != 1) return false;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        accepted_.push_back(fd);
        return true;
    }
    // Closes every connection taken: a waiting wget reads the end and ends.
    void hang_up() {
        for (int fd : accepted_) ::close(fd);
        accepted_.clear();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// The entries of /tmp whose names begin like a test's wget folder.
inline std::vector<std::string> wget_folders() {
    std::vector<std::string> found;
    for (const std::string &name : list_dir("/tmp"))
        if (name.rfind("taskrover-wget.", 0) == 0) found.push_back(name);
    return found;
}

// The owner of /tmp/name, or -1.
inline long owner_of(const std::string &name) {
    struct stat st;
    return ::lstat(("/tmp/" + name).c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

// The processes whose parent is parent.
inline std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const std::string &name : list_dir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file("/proc/" + name + "/stat");
        std::string stat_line;
        if (!std::getline(stat_file, stat_line)) continue;
        // "pid (command) state ppid ...": the command may hold anything.
        size_t close = stat_line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat_line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent)
            children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    return children;
}

// Reaps every child that is left (orphans that came back to this process as
// its subreaper), waiting 20 s at most.
inline void reap_leftovers() {
    for (int i = 0; i < 2000; ++i) {
        int status;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid < 0 && errno == ECHILD) return;
        if (pid <= 0) ::usleep(10 * 1000);
    }
}

}  // namespace tr_test
