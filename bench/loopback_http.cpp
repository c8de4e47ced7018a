// SPDX-License-Identifier: MIT
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace bench {
namespace {

// Reads the request head (up to the empty line) and answers it: HEAD with
// the headers alone, anything else with the file too.
void answer(int fd) {
    std::string request;
    char buffer[2048];
    // A head may arrive in several pieces, so the end is searched for in all that was read so far.
    // The size limit ends the loop for a head that never finishes.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        request.append(buffer, size_t(n));
    }
    std::string reply =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Length: " +
        std::to_string(LoopbackHttpServer::kFileSize) + "\r\nConnection: close\r\n\r\n";
    // The body must be exactly kFileSize bytes long, as announced in Content-Length, which HEAD
    // receives as well.
    if (request.compare(0, 5, "HEAD ") != 0) reply += "data";
    size_t sent = 0;
    while (sent < reply.size()) {
        // write may take only part of the reply, so the loop goes on from what was sent.
        ssize_t n = write(fd, reply.data() + sent, reply.size() - sent);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

}  // namespace

// Port 0 in the zeroed address lets the kernel choose a free one, which getsockname reads back.
// The thread starts last, when listener_ and port_ are set; after a failure there is none.
LoopbackHttpServer::LoopbackHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The listener is closed only after the join, because serve() still polls it.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

std::string LoopbackHttpServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timeout makes an idle thread look at stop_ about every 100 ms, which bounds the
        // destructor's wait.
        if (poll(&waiting, 1, 100) <= 0) continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        close(fd);
    }
}

}  // namespace bench
