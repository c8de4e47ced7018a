// SPDX-License-Identifier: MIT
// taskrover-listen: a stand-in for the scheduler daemon. It reads the
// command pipe and prints one line for each message the library sends, so
// that the library's commands can be watched and tested without the daemon.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_fifo.h"
#include "listener.h"

namespace {

void usage(std::FILE *out) {
    std::fprintf(out,
                 "usage: taskrover-listen [--json] [--count N]\n"
                 "Creates %s if missing, prints one line per message received\n"
                 "(--json: one JSON object per line) and ends after N messages,\n"
                 "on SIGINT, SIGTERM or SIGHUP. Problems (an unknown code, a length that\n"
                 "does not fit) count as messages. Passwords are never shown.\n"
                 "Like the scheduler daemon, which makes the folder at boot before any\n"
                 "caller runs, it makes %s writable by its owner only, and refuses\n"
                 "a folder or pipe that another user owns or could replace (a folder\n"
                 "writable by others without the sticky bit).\n",
                 taskrover_listen::kCommandFifo, taskrover_listen::kScratchFolder);
}

bool parse_options(int argc, char **argv, taskrover_listen::ListenOptions &options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--count" && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            long n = std::strtol(argv[++i], &end, 10);
            if (errno || end == argv[i] || *end || n < 0) return false;
            options.count = n;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    taskrover_listen::ListenOptions options;
    if (!parse_options(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    return taskrover_listen::run_listener(options, stdout, stderr);
}
