// SPDX-License-Identifier: MIT
// Real servers that people run, unpacked from Debian's packages by
// scripts/test (scripts/lib/common.sh's ensure_unpacked) into
// $TASKROVER_PEERS_DIR/PKG, never installed: a test writes the server's
// configuration, starts it inside its sandbox on 127.0.0.1 in the
// foreground, and kills it with all its children when the fixture ends.
// Where a server is missing, the test says so and skips.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "loopback_servers.h"

namespace tr_test {

// The program at relative inside the unpacked package pkg; empty, with the
// reason in *why, when it is not there.
inline std::string unpacked_program(const std::string &pkg, const std::string &relative,
                                    std::string *why) {
    const char *peers = std::getenv("TASKROVER_PEERS_DIR");
    if (!peers || !*peers) {
        *why =
            "TASKROVER_PEERS_DIR is not set (configure with -DTASKROVER_PEERS_DIR, as "
            "scripts/test does)";
        return "";
    }
    std::string path = std::string(peers) + "/" + pkg + "/" + relative;
    if (::access(path.c_str(), X_OK) != 0) {
        *why = path + " is missing (scripts/test unpacks the package " + pkg + ")";
        return "";
    }
    return path;
}

// A server program started in the foreground in a process group of its own,
// whose children (one per session) go with it. Ready once its port takes
// connections.
class PeerServer {
public:
    PeerServer(std::vector<std::string> argv, int port) : port_(port) {
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid_ < 0) {
            failure_ = "fork failed";
            port_ = 0;
            return;
        }
        ::setpgid(pid_, pid_);
        wait_until_ready(argv[0]);
    }
    ~PeerServer() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    PeerServer(const PeerServer &) = delete;
    PeerServer &operator=(const PeerServer &) = delete;

    int port() const { return port_; }
    const std::string &failure() const { return failure_; }
    std::string url(const std::string &scheme, const std::string &path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void wait_until_ready(const std::string &program) {
        // Up to 20 s: a loaded machine, not a measurement.
        for (int i = 0; i < 2000; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port_));
            bool connected =
                ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            if (connected) return;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = program + " ended at once (exit status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
                port_ = 0;
                return;
            }
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        failure_ = program + " took no connection on its port";
        port_ = 0;
    }

    pid_t pid_ = -1;
    int port_;
    std::string failure_;
};

// A private folder bound over /etc/pam.d for as long as the object lives,
// in the test program's own mount namespace: the PAM services that a server
// started meanwhile reads are the test's, and the machine's stay untouched.
class PrivatePamFolder {
public:
    explicit PrivatePamFolder(const std::string &folder) : folder_(folder) {
        mkdir_p(folder_);
        if (::mount(folder_.c_str(), "/etc/pam.d", nullptr, MS_BIND, nullptr) == 0)
            bound_ = true;
        else
            failure_ = "cannot bind a private folder over /etc/pam.d: " +
                       std::string(std::strerror(errno));
    }
    ~PrivatePamFolder() {
        if (bound_) ::umount2("/etc/pam.d", MNT_DETACH);
    }
    PrivatePamFolder(const PrivatePamFolder &) = delete;
    PrivatePamFolder &operator=(const PrivatePamFolder &) = delete;

    bool bound() const { return bound_; }
    const std::string &failure() const { return failure_; }
    void add_service(const std::string &name, const std::string &text) const {
        write_file(folder_ + "/" + name, text);
    }

private:
    std::string folder_;
    bool bound_ = false;
    std::string failure_;
};

// True when the PAM module name (pam_pwdfile.so) is where PAM looks for it.
inline bool pam_module_installed(const std::string &name) {
    glob_t found{};
    bool any = false;
    for (const char *pattern : {"/lib/*/security/", "/usr/lib/*/security/", "/lib/security/"}) {
        if (::glob((pattern + name).c_str(), 0, nullptr, &found) == 0) any = true;
        ::globfree(&found);
    }
    return any;
}

}  // namespace tr_test
