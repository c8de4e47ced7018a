// SPDX-License-Identifier: MIT
// The single operations a management page calls: loading one task, updating
// a field, sending a command to the daemon, the hex codec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

// Times single library calls: loading and updating a task in a store of 50 files, sending a
// command, and hex coding generated text. Setup runs before each loop and so stays out of the
// measured time. Benchmarks asking fill_store for the same count share one store, so what
// BM_UpdateValue writes stays there. BM_SendCommand needs a reader on the pipe, which PipeReader
// supplies from a thread of this program.
void BM_LoadTask(benchmark::State &state) {
    const auto &names = bench::fill_store(50);
    bench::make_scratch_folder();
    for (auto _ : state) {
        sched_task_cfg t = sched_load_task(bench::kOwner, names[names.size() / 2].c_str());
        if (t.addat == 0) state.SkipWithError("task not loaded");
        benchmark::DoNotOptimize(t);
    }
}

void BM_UpdateValue(benchmark::State &state) {
    const auto &names = bench::fill_store(50);
    std::string path = bench::kStoreFolder + names[0];
    for (auto _ : state) {
        // In a fresh store only the first call changes the value, from the fixture's 1 to 6; later
        // ones put 6 over 6.
        if (sched_xml_update_value(path.c_str(), "status", "6", nullptr) != 0)
            state.SkipWithError("update failed");
    }
}

// The daemon's side of the pipe: drains everything until told to stop.
class PipeReader {
public:
    explicit PipeReader(const char *path) {
        mkfifo(path, 0600);
        // Opening for both directions does not wait for a writer, and since this descriptor is
        // itself a writer, read() blocks on an empty pipe instead of reporting end of file between
        // commands.
        fd_ = open(path, O_RDWR | O_CLOEXEC);
        thread_ = std::thread([this] {
            std::vector<char> buf(65536);
            while (!stop_) {
                if (read(fd_, buf.data(), buf.size()) <= 0) break;
            }
        });
    }
    ~PipeReader() {
        // The flag is set before the write that wakes a blocked read(), so the thread finds it set
        // when it tests the loop again. The descriptor is closed only after the join, when nothing
        // reads it any more.
        stop_ = true;
        char wake[8] = {0};
        (void)!write(fd_, wake, sizeof wake);
        thread_.join();
        close(fd_);
    }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SendCommand(benchmark::State &state) {
    bench::make_scratch_folder();
    PipeReader reader(TASKROVER_COMMAND_PIPE);
    sched_task_cfg record;
    std::memset(&record, 0, sizeof record);
    for (auto _ : state) {
        if (send_command(0, &record, int(sizeof record)) != 0) state.SkipWithError("send failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof record + 8));
}

std::string text_of(size_t size) {
    std::string text(size, '\0');
    // Values run from 1 to 255 (1, 132, 8 for i = 0, 1, 2), so no zero byte cuts the text short
    // when it is passed as a C string.
    for (size_t i = 0; i < size; ++i) text[i] = char(1 + (i * 131) % 255);
    return text;
}

void BM_HexEncode(benchmark::State &state) {
    std::string text = text_of(size_t(state.range(0)));
    for (auto _ : state) {
        char *hex = string_to_hexstring(text.c_str());
        benchmark::DoNotOptimize(hex);
        std::free(hex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HexDecode(benchmark::State &state) {
    std::string text = text_of(size_t(state.range(0)));
    char *hex = string_to_hexstring(text.c_str());
    for (auto _ : state) {
        char *back = hexstring_to_string(hex);
        benchmark::DoNotOptimize(back);
        std::free(back);
    }
    std::free(hex);
    // Counts decoded bytes, not hex digits, so the rate compares directly with BM_HexEncode.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_LoadTask)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateValue)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexEncode)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexDecode)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMicrosecond);
