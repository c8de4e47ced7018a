// listen: a stand-in for the scheduler daemon. It opens the command pipe
// (making it when missing) and prints one line for each message the library
// sends, decoded by the same decoder as the taskrover-listen program.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "cli_error.h"
#include "commands.h"

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER
#include "command_fifo.h"
#include "frame_decoder.h"
#include "message_format.h"
#endif

namespace taskrover_cli {
namespace {

struct ListenOptions {
    bool json = false;
    long count = 0;  // 0: no end
};

#ifdef TASKROVER_CLI_HAVE_FRAME_DECODER

volatile sig_atomic_t g_stop = 0;
void request_stop(int) { g_stop = 1; }

// The stop signals are blocked except inside ppoll, so that a request can
// never fall between the check of the flag and the wait.
sigset_t catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigset_t stops, during_wait;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
        sigaddset(&stops, s);
    }
    signal(SIGPIPE, SIG_IGN);  // a closed output shows up as a failed write
    sigprocmask(SIG_BLOCK, &stops, &during_wait);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&during_wait, s);
    return during_wait;
}

int run_listen(const ListenOptions &o) {
    if (o.count < 0) throw UsageError("--count must not be negative");
    sigset_t wait_mask = catch_stop_signals();
    std::string error;
    auto fifo = taskrover_listen::CommandFifo::open(taskrover_listen::kScratchFolder,
                                                    taskrover_listen::kCommandFifo, error);
    if (!fifo) throw Failure(error);
    std::cerr << "taskrover: listening on " << taskrover_listen::kCommandFifo << std::endl;

    taskrover_listen::FrameDecoder decoder;
    std::vector<unsigned char> buffer(fifo->capacity());
    long printed = 0;
    auto done = [&] { return o.count > 0 && printed >= o.count; };
    while (!g_stop && !done()) {
        struct pollfd ready = {fifo->fd(), POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &wait_mask) < 0) {
            if (errno == EINTR) continue;
            throw Failure(std::string("waiting on the pipe: ") + std::strerror(errno));
        }
        ssize_t got = read(fifo->fd(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw Failure(std::string("reading the pipe: ") + std::strerror(errno));
        }
        // A read that drained the pipe before the buffer was full ends where
        // a sender's write ended.
        decoder.feed(buffer.data(), static_cast<size_t>(got), static_cast<size_t>(got) < buffer.size());
        while (!done()) {
            auto message = decoder.next();
            if (!message) break;
            std::string line = o.json ? taskrover_listen::format_json_line(*message)
                                      : taskrover_listen::format_text_line(*message);
            line += '\n';
            if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
                throw Failure("cannot write the output");
            ++printed;
        }
    }
    return 0;
}

#else

int run_listen(const ListenOptions &) {
    throw Failure("this build has no pipe decoder; use taskrover-listen");
}

#endif

}  // namespace

void add_listen_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<ListenOptions>();
    CLI::App *cmd = app.add_subcommand(
        "listen", "stand in for the scheduler daemon: print each command sent to its pipe");
    cmd->add_flag("--json", o->json, "one JSON object per message");
    cmd->add_option("--count,-c", o->count, "end after N messages (default: on SIGINT or SIGTERM)")
        ->type_name("N");
    cmd->footer("Makes /tmp/taskrover/taskrov.fifo (and its folder) when missing and removes\n"
                "only what it made. Passwords in the records are never shown.");
    commands.push_back({cmd, [o] { return run_listen(*o); }});
}

}  // namespace taskrover_cli
