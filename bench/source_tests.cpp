// SPDX-License-Identifier: MIT
#include "source_tests.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include "loopback_http.h"
#include "taskrover.h"

// Runs a source test through the library and the bare programs it is measured against, and times
// them side by side. The paired functions prepare a source and hand paired_times two callables:
// test_to_verdict, which goes through the library's child process and result file, and a floor,
// which goes through run_and_wait. Calls must follow one another, because they share one result id
// and test_to_verdict waits for any child of the process. The scratch folder has to be made by the
// caller beforehand.
extern char **environ;

// The static floor program, and for a cross build counted under an
// emulator, the program that starts it (as the library starts its helper).
#ifndef TASKROVER_FLOOR_STAT
#error "TASKROVER_FLOOR_STAT: the path of bench/floor_stat.c's program"
#endif
#ifndef TASKROVER_PROBE_LAUNCHER
#define TASKROVER_PROBE_LAUNCHER ""
#endif

namespace bench {
namespace {

constexpr const char kResultId[] = "bench";

// Starts argv with the standard streams on /dev/null and waits for it. The
// program's wait status, or -1.
int run_and_wait(std::vector<std::string> args, Start start) {
    // Opened once and kept for later calls. The close-on-exec flag applies to this descriptor
    // only; the copies made by dup2 on 0, 1 and 2 survive the exec.
    static const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (start == Start::spawn) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, null_fd, fd);
        int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return -1;
    } else {
        pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            execve(argv[0], argv.data(), environ);
            // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent, and status 127 makes ended_cleanly return false.
            _exit(127);
        }
    }
    int status = -1;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// The sign test rejects run_and_wait's own -1, which is no wait status. A program killed by a
// signal fails WIFEXITED.
bool ended_cleanly(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

LoopbackHttpServer &http_server() {
    static LoopbackHttpServer server;
    return server;
}

const char *make_local_source() {
    static const char kPath[] = "/mnt/HD_a4/source.iso";
    mkdir("/mnt/HD_a4", 0755);
    int fd = open(kPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, "data", 4);
        close(fd);
    }
    return kPath;
}

bool test_to_verdict(const char *source, int64_t expected_size) {
    if (sched_test_download(kResultId, source, 0, "", "", "") != 0) return false;
    // The test's child writes the verdict, then ends: once it is reaped the
    // verdict is there. Waiting costs no CPU that the child could use.
    while (waitpid(-1, nullptr, 0) < 0 && errno == EINTR) {
    }
    test_result verdict{};
    bool read = get_test_result(kResultId, &verdict) == 0;
    // Removed even when reading failed, so that the next call, under the same id, cannot pick up
    // this verdict.
    remove_result(kResultId);
    return read && verdict.result == 0 && verdict.size == expected_size;
}

bool floor_local(const char *path, Start start) {
    std::vector<std::string> args{TASKROVER_FLOOR_STAT, path};
    const std::string launcher = TASKROVER_PROBE_LAUNCHER;
    // The launcher becomes argv[0] and gets the floor program and the path as its arguments.
    if (!launcher.empty()) args.insert(args.begin(), launcher);
    return ended_cleanly(run_and_wait(args, start));
}

bool floor_http(const std::string &url, Start start) {
    return ended_cleanly(run_and_wait({"/usr/bin/wget", "--spider", "-T9", "-t1", url}, start));
}

namespace {

// Sorts the caller's vector in place. An even count gives the upper of the two middle values: of 4
// times, the third smallest.
double median(std::vector<double> &values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

PairedTimes paired_times(int rounds, const std::function<bool()> &test,
                         const std::function<bool(Start)> &floor) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> times[3];
    for (int round = 0; round < rounds; ++round) {
        // Index 0 is the test, 1 the forked floor, 2 the spawned one. One failure discards all
        // rounds, so a median never rests on a partial set.
        for (int which = 0; which < 3; ++which) {
            Clock::time_point begin = Clock::now();
            bool ok = which == 0 ? test() : floor(which == 1 ? Start::fork : Start::spawn);
            if (!ok) return PairedTimes{};
            times[which].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
    }
    return PairedTimes{median(times[0]), median(times[1]), median(times[2])};
}

}  // namespace

PairedTimes paired_local_times(int rounds) {
    const char *source = make_local_source();
    return paired_times(
        rounds, [&] { return test_to_verdict(source, 4); },
        [&](Start start) { return floor_local(source, start); });
}

PairedTimes paired_http_times(int rounds) {
    // Asking for the URL starts the server if need be, before any clock runs.
    const std::string url = http_server().url("/source.iso");
    return paired_times(
        rounds, [&] { return test_to_verdict(url.c_str(), LoopbackHttpServer::kFileSize); },
        [&](Start start) { return floor_http(url, start); });
}

}  // namespace bench
