// taskrover-listen: a stand-in for the scheduler daemon. It reads the
// command pipe and prints one line for each message the library sends, so
// that the library's commands can be watched and tested without the daemon.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_fifo.h"
#include "frame_decoder.h"
#include "message_format.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void request_stop(int) { g_stop = 1; }

struct Options {
    bool json = false;
    long count = -1;  // messages to print before ending; -1: no end
};

void usage(std::FILE *out) {
    std::fprintf(out,
                 "usage: taskrover-listen [--json] [--count N]\n"
                 "Creates %s if missing, prints one line per message received\n"
                 "(--json: one JSON object per line) and ends after N messages,\n"
                 "on SIGINT or on SIGTERM. Problems (an unknown code, a length that\n"
                 "does not fit) count as messages. Passwords are never shown.\n",
                 taskrover_listen::kCommandFifo);
}

bool parse_options(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--count" && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            long n = std::strtol(argv[++i], &end, 10);
            if (errno || !end || *end || end == argv[i] || n < 0) return false;
            options.count = n;
        } else {
            return false;
        }
    }
    return true;
}

// SIGINT and SIGTERM are blocked except while waiting in ppoll, so that a
// stop request can never slip in between the check and the wait.
sigset_t block_stop_signals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed output ends the loop via fflush
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    sigdelset(&previous, SIGINT);
    sigdelset(&previous, SIGTERM);
    return previous;
}

int listen(const Options &options) {
    sigset_t wait_mask = block_stop_signals();
    std::string error;
    auto fifo = taskrover_listen::CommandFifo::open(taskrover_listen::kScratchFolder,
                                                    taskrover_listen::kCommandFifo, error);
    if (!fifo) {
        std::fprintf(stderr, "taskrover-listen: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "taskrover-listen: listening on %s\n", taskrover_listen::kCommandFifo);

    taskrover_listen::FrameDecoder decoder;
    std::vector<unsigned char> buffer(fifo->capacity());
    long printed = 0;
    while (!g_stop && printed != options.count) {
        struct pollfd ready = {fifo->fd(), POLLIN, 0};
        int n = ppoll(&ready, 1, nullptr, &wait_mask);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("taskrover-listen: poll");
            return 1;
        }
        ssize_t got = read(fifo->fd(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            std::perror("taskrover-listen: read");
            return 1;
        }
        // A read that drained the pipe without filling the buffer ends on a
        // sender's write boundary.
        decoder.feed(buffer.data(), size_t(got), size_t(got) < buffer.size());
        while (printed != options.count) {
            auto message = decoder.next();
            if (!message) break;
            std::string line = options.json ? taskrover_listen::format_json_line(*message)
                                            : taskrover_listen::format_text_line(*message);
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            if (std::fflush(stdout) != 0) return 1;
            ++printed;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (!parse_options(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    return listen(options);
}
