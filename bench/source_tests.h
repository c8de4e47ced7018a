// SPDX-License-Identifier: MIT
// Source tests from the call to the verdict, and their floors: the least
// that any program answering the same question must do. Shared by the
// benchmarks (timings) and by the instruction-count driver.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

class LoopbackHttpServer;

// The one loopback HTTP server of a benchmark program, started when first
// asked for.
LoopbackHttpServer &http_server();

// A local file of 4 bytes on the test disk; its path.
const char *make_local_source();

// sched_test_download of source from the call to the verdict: the child is
// reaped, the result file read and removed. True when the verdict says a
// file of expected_size bytes.
bool test_to_verdict(const char *source, int64_t expected_size);

// How a floor starts its program: fork and exec, or posix_spawn, whose
// child shares the caller's memory until the exec (as the library's do).
enum class Start { fork, spawn };

// The floor of a local test: a small static program that stats path
// (bench/floor_stat.c) started, and waited for. True when it found the file.
bool floor_local(const char *path, Start start = Start::fork);

// The floor of an HTTP test: one bare "wget --spider -T9 -t1 URL" started,
// and waited for. True when wget ended with status 0.
bool floor_http(const std::string &url, Start start = Start::fork);

// The median times in microseconds of a test and of its two floors, each
// round running the three once, one right after the other, so that all
// three meet the same moments of a busy machine; zeros when a call failed.
struct PairedTimes {
    double test = 0, forked = 0, spawned = 0;
};
PairedTimes paired_local_times(int rounds);
PairedTimes paired_http_times(int rounds);

}  // namespace bench
