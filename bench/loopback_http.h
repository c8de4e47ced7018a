// SPDX-License-Identifier: MIT
// A small HTTP server on 127.0.0.1 for the benchmarks of an HTTP source
// test: a thread that answers every request with the same 4-byte file, so
// that what a test costs is the test's own work and wget's, not a server's.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace bench {

class LoopbackHttpServer {
public:
    // Listens on a free port of 127.0.0.1; port() is 0 when it cannot.
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string &path) const;

    // The length of the file every request is answered with.
    static constexpr int kFileSize = 4;

private:
    void serve();
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
