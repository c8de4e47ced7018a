// SPDX-License-Identifier: MIT
#include "task_store_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sandbox.h"
#include "taskrover.h"

namespace bench {

const char kStoreFolder[] = "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER;

namespace {

void put(char *field, size_t width, const std::string &text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width - 1);
}

// A task as a management page would make it: every text field in use.
sched_task_cfg typical_task(int n) {
    sched_task_cfg t;
    std::memset(&t, 0, sizeof t);
    put(t.task_name, sizeof t.task_name, "download " + std::to_string(n));
    t.sched_type = 1;
    t.status = 1;
    t.recur_type = 2;
    t.size = 734003200;
    t.addat = 1766400000000ULL + uint64_t(n);
    put(t.login_id, sizeof t.login_id, kOwner);
    put(t.src, sizeof t.src, "ftp://files.example/pub/releases/disk-image-" + std::to_string(n) + ".iso");
    put(t.src_user, sizeof t.src_user, "ftpuser");
    put(t.src_passwd, sizeof t.src_passwd, "secret");
    put(t.dst, sizeof t.dst, "/mnt/HD_a4/Downloads");
    put(t.dst_user, sizeof t.dst_user, "admin");
    put(t.dst_passwd, sizeof t.dst_passwd, "");
    put(t.execat, sizeof t.execat, "02:30");
    put(t.rename, sizeof t.rename, "");
    put(t.charset, sizeof t.charset, "UTF-8");
    put(t.comment, sizeof t.comment, "nightly");
    return t;
}

int g_count = -1;
std::vector<std::string> g_names;

}  // namespace

const std::vector<std::string> &fill_store(int count) {
    if (count == g_count) return g_names;
    tr_test::clear_tree("/mnt");
    mkdir("/mnt/HD_a4", 0755);
    mkdir("/mnt/HD_a4/.systemfile", 0755);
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
        char name[32];
        std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT, (unsigned long long)t.addat);
        g_names.emplace_back(name);
    }
    g_count = count;
    return g_names;
}

void make_scratch_folder() { mkdir(TASKROVER_SCRATCH_FOLDER, 0755); }

}  // namespace bench
