// SPDX-License-Identifier: MIT
// What the store lock costs: the lock's own system calls taken alone (the
// same ones the library makes uncontended: open the store, test the other
// kind's lock file, the store flock and its release), against the calls
// that take it (an update, a listing, the writes of an add); and what one
// hostile entry costs a listing of 50 tasks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

const std::string kStore = bench::kStoreFolder;

// The other kind's lock file as a call tests it: opened beside the store,
// checked, tried exclusively and given back at once.
void test_turn_file(int store, const char *name) {
    int fd = openat(store, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    fstat(fd, &st);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) flock(fd, LOCK_UN);
    close(fd);
}

// (d) The lock alone, uncontended, as a writer takes it (the lock files
// made by an earlier wait).
void BM_RefLockExclusive(benchmark::State &state) {
    bench::fill_store(50);
    for (const char *name : {TASKROVER_WRITERS_WAITING_LOCK, TASKROVER_READERS_WAITING_LOCK})
        close(open((kStore + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    for (auto _ : state) {
        int store = open(kStore.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        test_turn_file(store, TASKROVER_READERS_WAITING_LOCK);
        flock(store, LOCK_EX | LOCK_NB);
        flock(store, LOCK_UN);
        close(store);
    }
}

// (e) The lock alone, as a reader takes it.
void BM_RefLockShared(benchmark::State &state) {
    bench::fill_store(50);
    for (const char *name : {TASKROVER_WRITERS_WAITING_LOCK, TASKROVER_READERS_WAITING_LOCK})
        close(open((kStore + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    for (auto _ : state) {
        int store = open(kStore.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        test_turn_file(store, TASKROVER_WRITERS_WAITING_LOCK);
        flock(store, LOCK_SH | LOCK_NB);
        flock(store, LOCK_UN);
        close(store);
    }
}

// The library's side of an add: the count, the name check and the new
// task file (the tool then sends the command). Each iteration writes a new
// file, removed again outside the timing.
void BM_AddWrites(benchmark::State &state) {
    bench::fill_store(49);
    sched_task_cfg task;
    std::memset(&task, 0, sizeof task);
    std::snprintf(task.login_id, sizeof task.login_id, "%s", bench::kOwner);
    std::snprintf(task.task_name, sizeof task.task_name, "added");
    task.sched_type = 1;
    task.addat = 1900000000000ULL;
    char name[32];
    std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT,
                  static_cast<unsigned long long>(task.addat));
    const std::string path = kStore + name;
    for (auto _ : state) {
        if (get_xml_file_cnt() != 49 || check_task_name("added", "") != 0 ||
            sched_xml_create_task_cfg(task) != 0)
            state.SkipWithError("add failed");
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
}

// A listing of 50 tasks with one hostile entry beside them.
void list_with(benchmark::State &state, const std::string &name, const std::string &content,
               off_t sparse_size) {
    bench::fill_store(50);
    const std::string path = kStore + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size()) ||
        (sparse_size > 0 && ftruncate(fd, sparse_size) != 0))
        state.SkipWithError("cannot write the hostile file");
    close(fd);
    for (auto _ : state) {
        sched_task_cfg *list = sched_load_task_list(nullptr, 2);
        int n = 0;
        for (sched_task_cfg *node = list; node; node = node->next) ++n;
        if (n != 51) state.SkipWithError("hostile entry not listed as one node");
        sched_free_task_list(list);
    }
    unlink(path.c_str());
}

std::string repeated(const std::string &part, int n) {
    std::string out;
    out.reserve(part.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

std::string attributes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

void BM_HostileAttributes40000(benchmark::State &state) {
    list_with(state, "attributes.xml", "<schedtask" + attributes(40000) + "/>", 0);
}
// As many attributes as fit the 64 KiB bound.
void BM_HostileAttributes6000(benchmark::State &state) {
    list_with(state, "attributes.xml", "<schedtask" + attributes(6000) + "/>", 0);
}
void BM_HostileEntity10000(benchmark::State &state) {
    list_with(state, "entity.xml",
              "<!DOCTYPE schedtask [<!ENTITY e \"" + std::string(1000, 'x') +
                  "\">]><schedtask><comment>" + repeated("&e;", 10000) + "</comment></schedtask>",
              0);
}
// The same within the bound: the document type alone makes it unreadable.
void BM_HostileEntityWithinBound(benchmark::State &state) {
    list_with(state, "entity.xml",
              "<!DOCTYPE schedtask [<!ENTITY e \"" + std::string(1000, 'x') +
                  "\">]><schedtask><comment>" + repeated("&e;", 20000) + "</comment></schedtask>",
              0);
}
void BM_HostileSparse2GiB(benchmark::State &state) {
    list_with(state, "giant.xml", "", off_t(2048) << 20);
}

}  // namespace

BENCHMARK(BM_RefLockExclusive)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefLockShared)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddWrites)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileAttributes40000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileAttributes6000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileEntity10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileEntityWithinBound)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileSparse2GiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
