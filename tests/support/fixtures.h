// SPDX-License-Identifier: MIT
// Small helpers shared by the test programs: files, disks and the fixture
// that gives every test a fresh sandbox.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>

#include <string>
#include <vector>

#include "sandbox.h"
#include "taskrover.h"

// First line of a test that gives files to other users or becomes one: it
// skips, saying why, where the sandbox has only the caller's own ids.
#define TR_NEEDS_OTHER_USERS()                                                   \
    do {                                                                         \
        if (!tr_test::other_users_available())                                   \
            GTEST_SKIP() << "needs other user ids (run as root), which this "    \
                            "sandbox does not have";                             \
    } while (0)

namespace tr_test {

// Every test starts with empty /mnt and /tmp and an unresolved folder path.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
};

// "/mnt/HD_<letter>4/"; with_systemfile also creates its ".systemfile".
std::string make_disk(char letter, bool with_systemfile = true);
// Creates disk a with its configuration folder and returns the folder path
// ("/mnt/HD_a4/.systemfile/schedcfgs/").
std::string make_store();

void write_file(const std::string &path, const std::string &content, mode_t mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
void mkdir_p(const std::string &path, mode_t mode = 0755);
// Names in a folder, sorted, "." and ".." left out.
std::vector<std::string> list_dir(const std::string &dir);

// "616263" for "abc": the form of hex-coded elements in a task file, made
// independently of the library's codec.
std::string hex_text(const std::string &text);

// A record with every field set to a distinct value, for round trips.
sched_task_cfg sample_task(uint64_t addat, const char *login = "alice",
                           const char *name = "nightly backup");
// True when all bytes of the record are zero.
bool is_zero_record(const sched_task_cfg &task);

// Runs fn in a forked child and returns its exit status (or 128 + signal).
int run_in_child(const std::function<int()> &fn);

// The argument vector that starts one of the project's own programs: the
// program itself, or, in a cross build whose tests run under an emulator
// (TASKROVER_EMULATOR), the emulator followed by the program.
std::vector<std::string> program_command(const std::string &program);

// How many times lighter load tests run here than natively: 1 in a plain
// build, more under a sanitizer, valgrind or an emulator, where every call
// costs many times as much. TASKROVER_LOAD_DIVISOR overrides it.
int load_divisor();
// count / load_divisor(), at least minimum.
int scaled(int count, int minimum = 1);
// True when the tests run under AddressSanitizer (which reserves terabytes
// of address space, so address-space limits cannot be tested).
bool under_address_sanitizer();

// Path of a file in the source tree (tests/..., fuzz/corpus/...).
std::string source_path(const std::string &relative);

// True under valgrind or an emulator (qemu for a cross build), where every
// process starts many times slower: load tests scale their counts down.
bool slow_runtime();

}  // namespace tr_test
