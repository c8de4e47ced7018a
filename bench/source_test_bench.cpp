// SPDX-License-Identifier: MIT
// Source tests from the call to the verdict, a local file and an HTTP file
// on loopback, each beside its floor: fork, exec of a small static program
// and stat; one bare "wget --spider -T9 -t1 URL".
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

void BM_RefSpawnStat(benchmark::State &state) {
    const char *source = bench::make_local_source();
    for (auto _ : state) {
        if (!bench::floor_local(source)) {
            state.SkipWithError("the floor program failed");
            break;
        }
    }
}

// One server for every repetition of both HTTP benchmarks.
bench::LoopbackHttpServer &server() {
    static bench::LoopbackHttpServer the_server;
    return the_server;
}

void BM_TestDownloadHttp(benchmark::State &state) {
    bench::make_scratch_folder();
    if (server().port() == 0) state.SkipWithError("no loopback server");
    const std::string url = server().url("/source.iso");
    for (auto _ : state) {
        if (!bench::test_to_verdict(url.c_str(), bench::LoopbackHttpServer::kFileSize)) {
            state.SkipWithError("wrong verdict");
            break;
        }
    }
}

void BM_RefWgetSpider(benchmark::State &state) {
    if (server().port() == 0) state.SkipWithError("no loopback server");
    const std::string url = server().url("/source.iso");
    for (auto _ : state) {
        if (!bench::floor_http(url)) {
            state.SkipWithError("wget failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_TestDownloadLocal)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefSpawnStat)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestDownloadHttp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefWgetSpider)->UseRealTime()->Unit(benchmark::kMicrosecond);
