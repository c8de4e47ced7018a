// SPDX-License-Identifier: MIT
#include "listener.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command_fifo.h"
#include "frame_decoder.h"
#include "message_format.h"

namespace taskrover_listen {
namespace {

volatile sig_atomic_t g_stop = 0;
void request_stop(int) { g_stop = 1; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signals are blocked except while waiting in ppoll, so that a
// stop request can never slip in between the check and the wait. SIGHUP is
// among them: a listener started from a terminal that goes away still
// cleans up. Returns the mask to wait with.
sigset_t block_stop_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int s : kStopSignals) {
        sigaction(s, &action, nullptr);
        sigaddset(&stops, s);
    }
    signal(SIGPIPE, SIG_IGN);  // a closed output shows as a failed flush
    sigprocmask(SIG_BLOCK, &stops, &previous);
    for (int s : kStopSignals) sigdelset(&previous, s);
    return previous;
}

}  // namespace

int run_listener(const ListenOptions &options, std::FILE *out, std::FILE *err) {
    g_stop = 0;
    sigset_t wait_mask = block_stop_signals();
    std::string error;
    auto fifo = CommandFifo::open(kScratchFolder, kCommandFifo, error);
    if (!fifo) {
        std::fprintf(err, "%s: %s\n", options.program, error.c_str());
        return 1;
    }
    if (fifo->shared_with_another_reader())
        std::fprintf(err,
                     "%s: warning: another program already reads %s (the scheduler daemon or "
                     "another listener); each message reaches only one of them\n",
                     options.program, kCommandFifo);
    std::fprintf(err, "%s: listening on %s\n", options.program, kCommandFifo);
    std::fflush(err);

    FrameDecoder decoder;
    std::vector<unsigned char> buffer(fifo->capacity());
    long printed = 0;
    while (!g_stop && printed != options.count) {
        struct pollfd ready = {fifo->fd(), POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &wait_mask) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(err, "%s: waiting on the pipe: %s\n", options.program,
                         std::strerror(errno));
            return 1;
        }
        // The pipe does not block: when another listener on the same pipe
        // took what woke us, the read comes back with EAGAIN and the wait
        // (the only place the stop signals get through) starts again.
        ssize_t got = read(fifo->fd(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::fprintf(err, "%s: reading the pipe: %s\n", options.program, std::strerror(errno));
            return 1;
        }
        // A read that drained the pipe without filling the buffer ends on a
        // sender's write boundary.
        decoder.feed(buffer.data(), size_t(got), size_t(got) < buffer.size());
        while (printed != options.count) {
            auto message = decoder.next();
            if (!message) break;
            std::string line =
                options.json ? format_json_line(*message) : format_text_line(*message);
            line += '\n';
            if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
                std::fprintf(err, "%s: cannot write the output\n", options.program);
                return 1;
            }
            ++printed;
        }
    }
    return 0;
}

}  // namespace taskrover_listen
