// SPDX-License-Identifier: MIT
// The benchmark program: private /mnt and /tmp (the test suite's sandbox),
// every benchmark, then the library's ratios to the reference loops and a
// check that memory stays flat over many listings.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "loopback_http.h"
#include "sandbox.h"
#include "source_tests.h"
#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

// Prints as usual and keeps each benchmark's real time per iteration: the
// median of the repetitions when there are several (the machine may be
// shared), else the one run.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    // Each run passes through here before it is printed, and the two maps filled here are what
    // seconds() later reads. Failed runs and runs without iterations are left out, so their names
    // stay unknown to seconds().
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                const std::string suffix = "_median";
                // The length test keeps the subtraction below from wrapping. Aggregates other than
                // the median, such as mean or stddev, are dropped.
                if (run.aggregate_name != "median" || name.size() <= suffix.size()) continue;
                // Cutting the suffix gives median and plain run the same key:
                // "BM_ListTasks/50/real_time_median" is kept as "BM_ListTasks/50/real_time".
                name.resize(name.size() - suffix.size());
                medians_[name] = run.real_accumulated_time / double(run.iterations);
            } else {
                // Repetitions share a name, so a later one overwrites an earlier one; this does
                // not matter when a median exists, since seconds() prefers it.
                seconds_[name] = run.real_accumulated_time / double(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, or 0.0 for a name without a usable run, for instance one filtered out
    // on the command line. Callers must test for 0 before dividing.
    double seconds(const std::string &name) const {
        auto median = medians_.find(name);
        if (median != medians_.end()) return median->second;
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> medians_;
};

// The names looked up here must match the registered ones exactly, including the argument and the
// "/real_time" that UseRealTime() appends; a mismatch makes the row vanish without an error.
void print_ratios(const KeepingReporter &r) {
    std::printf(
        "\nRatios of the library to the reference loops (median real time; lower is better)\n");
    std::printf("%-22s %10s %8s %8s %8s  %s\n", "", "us", "/ (a)", "/ (b)", "/ (c)",
                "goal: <= 1.4 x (a)");
    for (const char *op : {"BM_ListTasks", "BM_CheckTaskName"}) {
        for (const char *n : {"50", "500"}) {
            std::string suffix = std::string("/") + n + "/real_time";
            double lib = r.seconds(op + suffix);
            double a = r.seconds("BM_RefReadFiles" + suffix);
            double b = r.seconds("BM_RefParseMemory" + suffix);
            double c = r.seconds("BM_RefNaive" + suffix);
            // A row needs all four figures; skipping it otherwise also avoids dividing by zero.
            if (lib <= 0 || a <= 0 || b <= 0 || c <= 0) continue;
            // Times are in seconds, hence the 1e6 for microseconds. With lib = 0.0006 and a =
            // 0.0005 the row shows 600.0 and 1.20, and the goal of 1.4 is met.
            std::printf("%-22s %10.1f %8.2f %8.2f %8.3f  %s\n", (std::string(op) + "/" + n).c_str(),
                        lib * 1e6, lib / a, lib / b, lib / c, lib / a <= 1.4 ? "met" : "NOT met");
        }
    }
    // Source tests, call to verdict, against their floors: the program
    // forked (the goal), and started with posix_spawn.
    struct SourceTestGoal {
        // Benchmark names without their "/real_time", which the loop below adds. Only the forked
        // floor is held against the goal; the spawned one is printed for comparison.
        const char *test, *forked, *spawned;
        double goal;
    };
    std::printf("\n%-22s %10s %8s %8s  %s\n", "source tests", "us", "/ fork", "/ spawn",
                "goal (/ fork)");
    for (const SourceTestGoal &g :
         {SourceTestGoal{"BM_TestDownloadLocal", "BM_RefForkStat", "BM_RefSpawnStat", 1.3},
          SourceTestGoal{"BM_TestDownloadHttp", "BM_RefForkWget", "BM_RefSpawnWget", 1.2}}) {
        double test = r.seconds(std::string(g.test) + "/real_time");
        double forked = r.seconds(std::string(g.forked) + "/real_time");
        double spawned = r.seconds(std::string(g.spawned) + "/real_time");
        if (test <= 0 || forked <= 0 || spawned <= 0) continue;
        std::printf("%-22s %10.1f %8.2f %8.2f  <= %.1f x: %s\n", g.test, test * 1e6, test / forked,
                    test / spawned, g.goal, test / forked <= g.goal ? "met" : "NOT met");
    }
    double json_library = r.seconds("BM_JsonLibrary/50/real_time");
    double json_direct = r.seconds("BM_JsonDirect/50/real_time");
    // A ratio above 1 means that the direct writer is the faster one.
    if (json_library > 0 && json_direct > 0) {
        std::printf("\nJSON lines of 50 tasks: nlohmann %.1f us, direct %.1f us (%.1f x)\n",
                    json_library * 1e6, json_direct * 1e6, json_library / json_direct);
    }
}

// Resident size in kB, from the second field of statm, which counts pages. Gives 0 when the file
// cannot be opened or parsed.
long resident_kb() {
    long pages_total = 0, pages_resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        (void)std::fclose(f);
    }
    // The page size is divided first: with 4096-byte pages the factor is 4, so 1000 pages give
    // 4000 kB.
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Memory must not grow with the number of calls: the heap in use and the
// resident size after calls of call (10,000 by default) equal those after a
// warm-up of 100, within a page or two of allocator slack.
bool memory_stays_flat(const char *what, int calls, const std::function<bool()> &call) {
    // The warm-up lets caches and one-time allocations settle before the first reading; its
    // results are not counted as failures.
    for (int i = 0; i < 100; ++i) call();
    struct mallinfo2 before = mallinfo2();
    long rss_before = resident_kb();
    int failed = 0;
    for (int i = 0; i < calls; ++i) failed += call() ? 0 : 1;
    struct mallinfo2 after = mallinfo2();
    long rss_after = resident_kb();
    // Both values are unsigned, so they are converted before subtracting; a heap that shrank then
    // gives a negative growth instead of a huge one.
    long heap_growth = long(after.uordblks) - long(before.uordblks);
    std::printf(
        "\nMemory over %d %s: heap in use %zu -> %zu bytes (%+ld), "
        "resident %ld -> %ld kB\n",
        calls, what, before.uordblks, after.uordblks, heap_growth, rss_before, rss_after);
    // Only growth counts, shrinking passes. The limits are totals, not per call: a leak of 16
    // bytes in each of 10,000 calls adds 160,000 bytes and fails, while over 100 calls its 1,600
    // bytes would pass.
    bool flat = heap_growth <= 8192 && rss_after - rss_before <= 256;
    std::printf("memory flat: %s%s\n", flat ? "yes" : "NO",
                failed ? (", calls failed: " + std::to_string(failed)).c_str() : "");
    // A failed call spoils the result even when memory is flat, since a call that gives up early
    // may not have exercised the code being measured.
    return flat && failed == 0;
}

// The store is filled before the measuring starts, so that its allocations are not counted. A
// listing that comes back null counts as a failed call.
bool listings_stay_flat(int listings) {
    bench::fill_store(50);
    return memory_stays_flat("listings of 50 files", listings, [] {
        sched_task_cfg *list = sched_load_task_list(bench::kOwner, 1);
        sched_free_task_list(list);
        return list != nullptr;
    });
}

// The source tests and their floors in turn, call by call.
void print_paired_source_tests(int rounds) {
    bench::make_scratch_folder();
    std::printf("\nSource tests and their floors in turn, %d rounds (medians)\n", rounds);
    std::printf("%-22s %10s %10s %10s %8s %8s\n", "", "test us", "fork us", "spawn us", "/ fork",
                "/ spawn");
    // Both measurements run while this array is built, so no row appears until the HTTP rounds
    // have finished too.
    const std::pair<const char *, bench::PairedTimes> rows[] = {
        {"local file", bench::paired_local_times(rounds)},
        {"HTTP file", bench::paired_http_times(rounds)},
    };
    for (const auto &row : rows) {
        const bench::PairedTimes &t = row.second;
        // A time that is not positive marks a failed measurement and must not reach the divisions
        // below.
        if (t.test <= 0 || t.forked <= 0 || t.spawned <= 0) {
            std::printf("%-22s a call failed\n", row.first);
            continue;
        }
        std::printf("%-22s %10.1f %10.1f %10.1f %8.2f %8.2f\n", row.first, t.test, t.forked,
                    t.spawned, t.test / t.forked, t.test / t.spawned);
    }
}

bool source_tests_stay_flat(int tests) {
    bench::make_scratch_folder();
    const char *local = bench::make_local_source();
    // The local verdict is kept rather than returned at once, and stands last in the final
    // expression, so the HTTP tests run and print even when the local ones fail.
    bool flat = memory_stays_flat("local source tests", tests,
                                  [&] { return bench::test_to_verdict(local, 4); });
    const std::string url = bench::http_server().url("/source.iso");
    return memory_stays_flat("HTTP source tests", tests,
                             [&] {
                                 return bench::test_to_verdict(
                                     url.c_str(), bench::LoopbackHttpServer::kFileSize);
                             }) &&
           flat;
}

}  // namespace

int main(int argc, char **argv) {
    // This comes before anything that fills the store or makes scratch files, so that they land in
    // the private folders.
    tr_test::enter_sandbox(argc, argv);
    int listings = 10000, source_tests = 10000, paired_rounds = 1000;
    // The program's own options. A count of 0, which atoi also gives for text that is not a
    // number, switches that part off.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--listings=", 11) == 0) listings = std::atoi(argv[i] + 11);
        if (std::strncmp(argv[i], "--source-tests=", 15) == 0)
            source_tests = std::atoi(argv[i] + 15);
        if (std::strncmp(argv[i], "--paired-rounds=", 16) == 0)
            paired_rounds = std::atoi(argv[i] + 16);
    }
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    // The ratios can only be printed after this call, which fills the reporter's maps.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    if (paired_rounds > 0) print_paired_source_tests(paired_rounds);
    bool flat = listings <= 0 || listings_stay_flat(listings);
    // The earlier result stands on the right of the &&, so the source tests run even after the
    // listings have failed.
    flat = (source_tests <= 0 || source_tests_stay_flat(source_tests)) && flat;
    benchmark::Shutdown();
    // The exit status reflects the memory checks alone; a missed ratio goal is only printed.
    return flat ? 0 : 1;
}
