// SPDX-License-Identifier: MIT
// The benchmark program: private /mnt and /tmp (the test suite's sandbox),
// every benchmark, then the library's ratios to the reference loops and a
// check that memory stays flat over many listings.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "sandbox.h"
#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

// Prints as usual and keeps each benchmark's real time per iteration: the
// median of the repetitions when there are several (the machine may be
// shared), else the one run.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                const std::string suffix = "_median";
                if (run.aggregate_name != "median" || name.size() <= suffix.size()) continue;
                name.resize(name.size() - suffix.size());
                medians_[name] = run.real_accumulated_time / double(run.iterations);
            } else {
                seconds_[name] = run.real_accumulated_time / double(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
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
            if (lib <= 0 || a <= 0 || b <= 0 || c <= 0) continue;
            std::printf("%-22s %10.1f %8.2f %8.2f %8.3f  %s\n", (std::string(op) + "/" + n).c_str(),
                        lib * 1e6, lib / a, lib / b, lib / c, lib / a <= 1.4 ? "met" : "NOT met");
        }
    }
    // Source tests, call to verdict, against their floors.
    struct SourceTestGoal {
        const char *test, *floor;
        double goal;
    };
    for (const SourceTestGoal &g :
         {SourceTestGoal{"BM_TestDownloadLocal", "BM_RefSpawnStat", 1.3},
          SourceTestGoal{"BM_TestDownloadHttp", "BM_RefWgetSpider", 1.2}}) {
        double test = r.seconds(std::string(g.test) + "/real_time");
        double floor = r.seconds(std::string(g.floor) + "/real_time");
        if (test <= 0 || floor <= 0) continue;
        std::printf("%-22s %10.1f %8.2f x %s (%.1f us)  goal: <= %.1f x: %s\n", g.test, test * 1e6,
                    test / floor, g.floor, floor * 1e6, g.goal,
                    test / floor <= g.goal ? "met" : "NOT met");
    }
    double json_library = r.seconds("BM_JsonLibrary/50/real_time");
    double json_direct = r.seconds("BM_JsonDirect/50/real_time");
    if (json_library > 0 && json_direct > 0) {
        std::printf("\nJSON lines of 50 tasks: nlohmann %.1f us, direct %.1f us (%.1f x)\n",
                    json_library * 1e6, json_direct * 1e6, json_library / json_direct);
    }
}

long resident_kb() {
    long pages_total = 0, pages_resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        (void)std::fclose(f);
    }
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Memory must not grow with the number of listings: the heap in use and
// the resident size after 10,000 listings of 50 files equal those after a
// warm-up, within a page or two of allocator slack.
bool memory_stays_flat(int listings) {
    bench::fill_store(50);
    auto list_once = [] { sched_free_task_list(sched_load_task_list(bench::kOwner, 1)); };
    for (int i = 0; i < 100; ++i) list_once();
    struct mallinfo2 before = mallinfo2();
    long rss_before = resident_kb();
    for (int i = 0; i < listings; ++i) list_once();
    struct mallinfo2 after = mallinfo2();
    long rss_after = resident_kb();
    long heap_growth = long(after.uordblks) - long(before.uordblks);
    std::printf(
        "\nMemory over %d listings of 50 files: heap in use %zu -> %zu bytes (%+ld), "
        "resident %ld -> %ld kB\n",
        listings, before.uordblks, after.uordblks, heap_growth, rss_before, rss_after);
    bool flat = heap_growth <= 8192 && rss_after - rss_before <= 256;
    std::printf("memory flat: %s\n", flat ? "yes" : "NO");
    return flat;
}

}  // namespace

int main(int argc, char **argv) {
    tr_test::enter_sandbox(argc, argv);
    int listings = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--listings=", 11) == 0) listings = std::atoi(argv[i] + 11);
    }
    benchmark::Initialize(&argc, argv);
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    bool flat = listings <= 0 || memory_stays_flat(listings);
    benchmark::Shutdown();
    return flat ? 0 : 1;
}
