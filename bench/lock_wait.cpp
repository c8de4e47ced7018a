// SPDX-License-Identifier: MIT
// How long a reader or a writer of the store waits while a steady stream of
// the other kind keeps at it: N processes (1, 2 and 8) run the other kind's
// call back to back while one process makes calls of its own kind, back to
// back for SECONDS, each timed from start to end. A reader is a listing of
// a user's tasks among 50 task files, a writer an update of one field of
// one of them. No benchmark framework: it builds for the device's ARM too.
//
//   taskrover_lock_wait [SECONDS]   (3 when not given)
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sandbox.h"
#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50;

// What the stream's processes share with the measuring one.
struct Shared {
    std::atomic<int> stop{0};
    std::atomic<long> calls{0};
    std::atomic<long> failures{0};
};

bool read_once() {
    sched_task_cfg *list = sched_load_task_list(bench::kOwner, 1);
    sched_free_task_list(list);
    return list != nullptr;
}

bool write_once(unsigned seed) {
    const std::vector<std::string> &names = bench::fill_store(kFiles);
    const std::string path = bench::kStoreFolder + names[seed % names.size()];
    std::string comment = "comment " + std::to_string(seed);
    return sched_xml_update_value(path.c_str(), "comment", comment.c_str(), nullptr) == 0;
}

bool call(bool reader, unsigned seed) { return reader ? read_once() : write_once(seed); }

struct Figures {
    int calls;
    double median_ms, p99_ms, longest_ms;
    int failed;
};

Figures measure(bool reader, int others, double seconds, Shared *shared) {
    bench::fill_store(kFiles);
    shared->stop = 0;
    shared->calls = 0;
    shared->failures = 0;
    std::fflush(nullptr);
    std::vector<pid_t> stream;
    for (int i = 0; i < others; ++i) {
        pid_t pid = fork();
        if (pid < 0) std::exit(1);
        if (pid == 0) {
            for (unsigned n = unsigned(i) * 7919u; !shared->stop.load(); ++n) {
                if (!call(!reader, n)) shared->failures.fetch_add(1);
                shared->calls.fetch_add(1);
            }
            _exit(0);
        }
        stream.push_back(pid);
    }
    // The stream is under way before the first measured call.
    while (shared->calls.load() < others) usleep(1000);
    std::vector<double> waits;
    int failed = 0;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    for (unsigned n = 0; Clock::now() < end; ++n) {
        Clock::time_point start = Clock::now();
        if (!call(reader, n)) ++failed;
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    shared->stop = 1;
    for (pid_t pid : stream) waitpid(pid, nullptr, 0);
    std::sort(waits.begin(), waits.end());
    return {int(waits.size()), waits[waits.size() / 2], waits[waits.size() * 99 / 100],
            waits.back(), failed};
}

}  // namespace

int main(int argc, char **argv) {
    tr_test::enter_sandbox(argc, argv);
    const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 3.0;
    void *memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 1;
    Shared *shared = new (memory) Shared;
    std::printf("%-7s %-10s %7s %10s %10s %10s %7s %8s %8s\n", "waits", "stream of", "calls",
                "median ms", "p99 ms", "longest ms", "failed", "stream", "failed");
    for (bool reader : {true, false}) {
        for (int others : {1, 2, 8}) {
            Figures f = measure(reader, others, seconds, shared);
            std::printf("%-7s %d %-8s %7d %10.2f %10.2f %10.2f %7d %8ld %8ld\n",
                        reader ? "reader" : "writer", others, reader ? "writers" : "readers",
                        f.calls, f.median_ms, f.p99_ms, f.longest_ms, f.failed,
                        shared->calls.load(), shared->failures.load());
            std::fflush(stdout);
        }
    }
    return 0;
}
