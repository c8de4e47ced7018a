// SPDX-License-Identifier: MIT
// Tasks for the tool's tests: written into the test disk's store with the
// library's own writer (as another program would leave them), added through
// the tool, and read back; plus the fixture that gives each test a disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"
#include "taskrover.h"
#include "tool_process.h"

namespace tr_test {

// A task file in the store, stamped addat, without user names or
// passwords. file: the file's name when it is not the one the stamp names.
struct StoredTask {
    uint64_t addat;
    std::string login, name;
    int status = 0;
    int sched_type = 0;
    std::string file = "";
};

inline std::string put_task(const StoredTask &t,
                            const std::function<void(sched_task_cfg &)> &more = {}) {
    mkdir_p(kStore, 0700);
    std::snprintf(sched_task_cfg_dir, sizeof sched_task_cfg_dir, "%s", kStore.c_str());
    sched_task_cfg task = sample_task(t.addat, t.login.c_str());
    put(task.task_name, t.name);
    for (char *field : {task.src_user, task.src_passwd, task.dst_user, task.dst_passwd})
        field[0] = '\0';  // no credentials unless more gives them
    task.status = t.status;
    task.sched_type = t.sched_type;
    if (more) more(task);
    EXPECT_EQ(sched_xml_create_task_cfg(task), 0);
    const std::string stamped = task_file_name(t.addat);
    if (!t.file.empty() && t.file != stamped) {
        EXPECT_EQ(std::rename((kStore + stamped).c_str(), (kStore + t.file).c_str()), 0);
    }
    return t.file.empty() ? stamped : t.file;
}

inline sched_task_cfg load_task(const std::string &file) {
    return sched_xml_load_task_cfg((kStore + file).c_str());
}

// The messages the daemon's end holds now.
inline std::vector<Frame> sent(FifoReader &daemon) { return split_frames(daemon.drain()); }

class ToolTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        make_disk('a');
    }
};

}  // namespace tr_test
