// SPDX-License-Identifier: MIT
#include "task_store_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sandbox.h"
#include "store_files.h"
#include "taskrover.h"

namespace bench {

// Builds the task store that the benchmarks work on and remembers its size and file names.
// fill_store empties /mnt, makes a disk, lets the library create its folder and then write each
// task from typical_task. A failure ends the program, since no benchmark could run without the
// store.
const char kStoreFolder[] = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER;

namespace {

using tr_test::put;

// A task as a management page would make it: every text field in use.
sched_task_cfg typical_task(int n) {
    sched_task_cfg t;
    std::memset(&t, 0, sizeof t);
    put(t.task_name, "download " + std::to_string(n));
    t.sched_type = 1;
    t.status = 1;
    t.recur_type = 2;
    t.size = 734003200;
    // The stamp names the file, so adding n gives each task its own, in rising order: task 7 gets
    // 1766400000007.
    t.addat = 1766400000000ULL + uint64_t(n);
    put(t.login_id, kOwner);
    put(t.src, "ftp://files.example/pub/releases/disk-image-" + std::to_string(n) + ".iso");
    put(t.src_user, "ftpuser");
    put(t.src_passwd, "secret");
    put(t.dst, "/mnt/HD_a4/Downloads");
    put(t.dst_user, "admin");
    put(t.dst_passwd, "");
    put(t.execat, "02:30");
    put(t.rename, "");
    put(t.charset, "UTF-8");
    put(t.comment, "nightly");
    return t;
}

// No real count is -1, so the first fill_store call builds the store.
int g_count = -1;
std::vector<std::string> g_names;

}  // namespace

const std::vector<std::string> &fill_store(int count) {
    // The same count again returns at once and keeps the files as earlier benchmarks left them;
    // another count rebuilds everything and changes the vector earlier callers hold by reference.
    if (count == g_count) return g_names;
    tr_test::clear_tree("/mnt");
    tr_test::make_disk('a');
    std::memset(sched_task_cfg_dir, 0, sizeof sched_task_cfg_dir);
    if (sched_create_config_folder() != 0) {
        std::fprintf(stderr, "bench: no configuration folder (no /mnt/HD_a4?)\n");
        std::exit(1);
    }
    g_names.clear();
    for (int n = 0; n < count; ++n) {
        sched_task_cfg t = typical_task(n);
        if (sched_xml_create_task_cfg(t) != 0) {
            std::fprintf(stderr, "bench: cannot write task file %d\n", n);
            std::exit(1);
        }
        g_names.push_back(tr_test::task_file_name(t.addat));
    }
    g_count = count;
    return g_names;
}

void make_scratch_folder() { tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER); }

}  // namespace bench
