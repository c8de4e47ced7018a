// SPDX-License-Identifier: MIT
// The sandbox itself: every other test relies on it to keep the machine's
// real folders and network out of reach.
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statfs.h>

#include <cstring>
#include <string>

#include "fixtures.h"

namespace {

// Checks what the sandbox leaves a test with, by asking the kernel for the file system type of
// each folder and the flags of each interface. The last test dirties the shared state, then calls
// reset_state and looks again.
constexpr long kTmpfsMagic = 0x01021994;

TEST(Sandbox, MntAndTmpArePrivateTmpfs) {
    ASSERT_TRUE(tr_test::in_sandbox());
    // The lambda gives ASSERT_EQ something to return from, so a failed statfs on /mnt still lets
    // /tmp be checked.
    for (const char *dir : {"/mnt", "/tmp"})
        [&] {
            SCOPED_TRACE(dir);
            struct statfs fs;
            ASSERT_EQ(statfs(dir, &fs), 0) << dir;
            EXPECT_EQ(fs.f_type, kTmpfsMagic) << dir << " is not a private tmpfs";
        }();
}

TEST(Sandbox, OnlyLoopbackIsUp) {
    struct ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    bool lo_up = false;
    for (struct ifaddrs *i = list; i; i = i->ifa_next) {
        bool up = (i->ifa_flags & IFF_UP) != 0;
        if (std::strcmp(i->ifa_name, "lo") == 0) {
            // getifaddrs can list lo once per address; one entry that is up is enough.
            lo_up = lo_up || up;
        } else {
            EXPECT_FALSE(up) << i->ifa_name << " is up inside the sandbox";
        }
    }
    freeifaddrs(list);
    EXPECT_TRUE(lo_up);
}

class SandboxReset : public tr_test::SandboxTest {};

TEST_F(SandboxReset, StartsEmptyWithUnresolvedFolder) {
    EXPECT_TRUE(tr_test::list_dir("/mnt").empty());
    EXPECT_EQ(sched_task_cfg_dir[0], '\0');
    tr_test::make_store();
    std::strcpy(sched_task_cfg_dir, "/somewhere/");
    tr_test::reset_state();
    EXPECT_TRUE(tr_test::list_dir("/mnt").empty());
    EXPECT_EQ(sched_task_cfg_dir[0], '\0');
}

}  // namespace
