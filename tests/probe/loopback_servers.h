// SPDX-License-Identifier: MIT
// Real HTTP and FTP servers on 127.0.0.1 for the source tests: the Python
// programs in tests/probe/servers, started by a test and stopped (killed and
// reaped) when its fixture ends. They also end by themselves after a while,
// should a test program die without stopping them.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tr_test {

class LoopbackServer {
public:
    // Runs /usr/bin/python3 with the script and its arguments, and waits until
    // the server has published its port. port() is 0 when it did not start;
    // failure() then says why.
    LoopbackServer(const std::string &script, std::vector<std::string> args) {
        static int counter = 0;
        port_file_ =
            "/tmp/server-port." + std::to_string(::getpid()) + "." + std::to_string(++counter);
        args.insert(args.begin(),
                    {"/usr/bin/python3", source_path("tests/probe/servers/" + script)});
        args.insert(args.end(), {"--port", "0", "--port-file", port_file_, "--lifetime", "120"});
        if (::access("/usr/bin/python3", X_OK) != 0) {
            failure_ = "/usr/bin/python3 is not installed";
            return;
        }
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        wait_for_port();
    }
    ~LoopbackServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return port_; }
    const std::string &failure() const { return failure_; }
    std::string url(const std::string &scheme, const std::string &path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void wait_for_port() {
        if (pid_ < 0) {
            failure_ = "fork failed";
            return;
        }
        // Up to 20 s for the interpreter to start: a loaded machine, not a
        // measurement.
        for (int i = 0; i < 2000; ++i) {
            if (exists(port_file_)) {
                port_ = std::atoi(read_file(port_file_).c_str());
                if (port_ > 0) return;
            }
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "the server program ended at once (exit status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                           "); is python3-pyftpdlib installed?";
                return;
            }
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        failure_ = "the server published no port";
    }

    std::string port_file_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string failure_;
};

// Skips the current test, with the reason, when the server did not start.
#define TR_REQUIRE_SERVER(server)                                                                \
    do {                                                                                         \
        if ((server).port() == 0) GTEST_SKIP() << "server cannot start: " << (server).failure(); \
    } while (0)

// A port on 127.0.0.1 where nothing listens.
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Exactly how many bytes the test file of that name has.
inline void write_sized_file(const std::string &path, size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 3);
    write_file(path, content);
}

// wget must be the machine's real one, found on PATH.
inline bool real_wget_installed() {
    return ::access("/usr/bin/wget", X_OK) == 0 || ::access("/usr/local/bin/wget", X_OK) == 0;
}

}  // namespace tr_test
