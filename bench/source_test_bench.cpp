// SPDX-License-Identifier: MIT
// Source tests from the call to the verdict, a local file and an HTTP file
// on loopback, each beside its floor: fork, exec of a small static program
// and stat; one bare "wget --spider -T9 -t1 URL". Each floor also started
// with posix_spawn, as the library starts its programs (no copy of the
// caller), to show what the library adds to the start itself.
#include <benchmark/benchmark.h>

#include "loopback_http.h"
#include "source_tests.h"
#include "task_store_fixture.h"

namespace {

void BM_TestDownloadLocal(benchmark::State &state) {
    bench::make_scratch_folder();
    const char *source = bench::make_local_source();
    for (auto _ : state) {
        if (!bench::test_to_verdict(source, 4)) {
            state.SkipWithError("wrong verdict");
            break;
        }
    }
}

void BM_RefForkStat(benchmark::State &state) {
    const char *source = bench::make_local_source();
    for (auto _ : state) {
        if (!bench::floor_local(source, bench::Start::fork)) {
            state.SkipWithError("the floor program failed");
            break;
        }
    }
}

void BM_RefSpawnStat(benchmark::State &state) {
    const char *source = bench::make_local_source();
    for (auto _ : state) {
        if (!bench::floor_local(source, bench::Start::spawn)) {
            state.SkipWithError("the floor program failed");
            break;
        }
    }
}

void BM_TestDownloadHttp(benchmark::State &state) {
    bench::make_scratch_folder();
    if (bench::http_server().port() == 0) state.SkipWithError("no loopback server");
    const std::string url = bench::http_server().url("/source.iso");
    for (auto _ : state) {
        if (!bench::test_to_verdict(url.c_str(), bench::LoopbackHttpServer::kFileSize)) {
            state.SkipWithError("wrong verdict");
            break;
        }
    }
}

void wget_floor(benchmark::State &state, bench::Start start) {
    if (bench::http_server().port() == 0) state.SkipWithError("no loopback server");
    const std::string url = bench::http_server().url("/source.iso");
    for (auto _ : state) {
        if (!bench::floor_http(url, start)) {
            state.SkipWithError("wget failed");
            break;
        }
    }
}

void BM_RefForkWget(benchmark::State &state) { wget_floor(state, bench::Start::fork); }
void BM_RefSpawnWget(benchmark::State &state) { wget_floor(state, bench::Start::spawn); }

}  // namespace

BENCHMARK(BM_TestDownloadLocal)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefForkStat)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefSpawnStat)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestDownloadHttp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefForkWget)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefSpawnWget)->UseRealTime()->Unit(benchmark::kMicrosecond);
