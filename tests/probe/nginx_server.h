// SPDX-License-Identifier: MIT
// A real nginx for the HTTP source tests, beside the Python server: Debian's
// nginx, unpacked (never installed) under $TASKROVER_PEERS_DIR/nginx. It
// runs in the foreground as one process, with its own prefix /tmp/nginx,
// the configuration the test gives, its error log, access logs, temporary
// folders and pid file all in that folder, and listens on loopback
// addresses only. The object kills and reaps it; should the test program
// die, the kernel ends it too.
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

#include <string>
#include <vector>

#include "fixtures.h"
#include "loopback_servers.h"

namespace tr_test {

class NginxServer {
public:
    static constexpr const char *kPrefix = "/tmp/nginx";

    // servers: the server blocks of the configuration's http block, in which
    // @PORT@ stands for the port (the same on every loopback address).
    // port() is 0 when nginx is missing or did not start; failure() then
    // says why.
    explicit NginxServer(std::string servers) {
        program_ = peer_file("nginx", "usr/sbin/nginx", &failure_);
        if (program_.empty()) return;
        port_ = closed_port();
        std::string port = std::to_string(port_);
        for (size_t at; (at = servers.find("@PORT@")) != std::string::npos;)
            servers.replace(at, 6, port);
        mkdir_p(kPrefix);
        const std::string prefix = kPrefix;
        std::string temporaries;
        for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            temporaries += std::string("    ") + kind + "_temp_path " + prefix + "/" + kind + ";\n";
        write_file(prefix + "/nginx.conf",
                   "daemon off;\n"
                   "master_process off;\n"
                   "pid " +
                       prefix +
                       "/nginx.pid;\n"
                       "error_log " +
                       prefix +
                       "/error.log info;\n"
                       "events { worker_connections 64; }\n"
                       "http {\n"
                       "    access_log " +
                       prefix + "/access.log;\n" + temporaries +
                       "    types { text/html html; }\n"
                       "    default_type application/octet-stream;\n" +
                       servers + "}\n");
        std::vector<std::string> args = {program_,
                                         "-p",
                                         prefix + "/",
                                         "-c",
                                         prefix + "/nginx.conf",
                                         "-e",
                                         prefix + "/error.log"};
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
        wait_until_listening();
    }
    ~NginxServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    int port() const { return pid_ > 0 ? port_ : 0; }
    const std::string &failure() const { return failure_; }
    std::string url(const std::string &path, const std::string &address = "127.0.0.1") const {
        return "http://" + address + ":" + std::to_string(port_) + path;
    }

private:
    bool accepts() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    void wait_until_listening() {
        if (pid_ < 0) {
            failure_ = "fork failed";
            return;
        }
        // Up to 20 s on a loaded machine: a start, not a measurement.
        for (int i = 0; i < 2000; ++i) {
            if (accepts()) return;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                failure_ = "nginx ended at once (exit status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "): " +
                           (exists(std::string(kPrefix) + "/error.log")
                                ? read_file(std::string(kPrefix) + "/error.log")
                                : std::string("no error log"));
                return;
            }
            struct timespec pause = {0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        failure_ = "nginx does not accept connections on port " + std::to_string(port_);
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string program_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string failure_;
};

}  // namespace tr_test
