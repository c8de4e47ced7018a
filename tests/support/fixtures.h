// SPDX-License-Identifier: MIT
// Small helpers shared by the test programs: files, disks and the fixture
// that gives every test a fresh sandbox.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox.h"
#include "store_files.h"
#include "taskrover.h"

// First line of a test that gives files to other users or becomes one: it
// skips, saying why, where the sandbox has only the caller's own ids.
#define TR_NEEDS_OTHER_USERS()                                                \
    do {                                                                      \
        if (!tr_test::other_users_available())                                \
            GTEST_SKIP() << "needs other user ids (run as root), which this " \
                            "sandbox does not have";                          \
    } while (0)

// A table's rows run as
//     for (const Case &c : cases) [&] {
//         SCOPED_TRACE(c.what);
//         ...
//     }();
// so that a failed ASSERT ends its own row only: every failing row is
// reported, each under its name.

namespace tr_test {

// Every test starts with empty /mnt and /tmp and an unresolved folder path.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
};

void write_file(const std::string &path, const std::string &content, mode_t mode = 0644);
std::string read_file(const std::string &path);
bool exists(const std::string &path);
// Names in a folder, sorted, "." and ".." left out.
std::vector<std::string> list_dir(const std::string &dir);

// "616263" for "abc": the form of hex-coded elements in a task file, made
// independently of the library's codec.
std::string hex_text(const std::string &text);

// A record with every field set to a distinct value, for round trips.
sched_task_cfg sample_task(uint64_t addat, const char *login = "alice",
                           const char *name = "nightly backup");
// The number of nodes of a task list and, in *zero_nodes, of those with
// addat 0; frees the list.
int list_length_and_free(sched_task_cfg *list, int *zero_nodes);
// True when all bytes of the record are zero.
bool is_zero_record(const sched_task_cfg &task);

// A text the library returned for the caller to free.
struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;
// The text as a string, null_as for a null pointer; frees it.
std::string take_text(char *text, const char *null_as = "(null)");

// Collects what is written to file descriptor 2 from its making until
// finish() (or its end), through the C stream and around it alike.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Puts file descriptor 2 back and gives what was written.
    std::string finish();

private:
    int saved_ = -1;
    std::FILE *capture_ = nullptr;
    std::string text_;
};
// What fn writes to file descriptor 2.
std::string stderr_of(const std::function<void()> &fn);

// Forked child processes, killed and reaped however the test ends. Each runs
// its body and ends with what the body returns (99 for an exception); each
// is stopped by SIGALRM after kChildSeconds, far longer than any test's
// child may take, so that a hanging child fails its test instead of
// holding it until the test runner's timeout.
class Children {
public:
    static constexpr unsigned kChildSeconds = 240;

    Children() = default;
    ~Children();
    Children(const Children &) = delete;
    Children &operator=(const Children &) = delete;

    // False when fork failed.
    bool start(const std::function<int()> &body);
    // n children, child i running body(i).
    bool start(int n, const std::function<int(int)> &body);
    // The exit status of each child in the order started, 128 + n for one
    // that signal n ended; no child is left afterwards.
    std::vector<int> wait_all();
    // The children's process ids, in the order started.
    const std::vector<pid_t> &pids() const { return pids_; }

private:
    std::vector<pid_t> pids_;
};

// Runs fn in a forked child (see Children) and returns its exit status (or
// 128 + signal; -1 when fork failed).
int run_in_child(const std::function<int()> &fn);

// The user id that tests hand files to and become, with a group of the same
// number; no such user need exist.
inline constexpr uid_t kOtherUser = 1234;
// Makes this (forked) process kOtherUser in every id, with no supplementary
// group; false when the ids cannot be changed.
bool become_other_user();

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

// A file of a real server unpacked from its Debian package (scripts/test:
// ensure_unpacked), $TASKROVER_PEERS_DIR/package/relative; empty when that
// is not set or the file is not there, and *why says so.
std::string peer_file(const std::string &package, const std::string &relative, std::string *why);

// True under valgrind or an emulator (qemu for a cross build), where every
// process starts many times slower: load tests scale their counts down.
bool slow_runtime();
// True under valgrind. A program that a test starts after changing to
// another user cannot open the log valgrind made for its pid at the fork,
// so such a start fails there, whatever the program does.
bool under_valgrind();

}  // namespace tr_test
