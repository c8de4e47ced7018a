// SPDX-License-Identifier: MIT
// Saved files survive a crash and a full disk whole: a process killed in the
// middle of saving a task file or a result file leaves the old or the new
// content, never a torn one, and a save that runs out of room leaves the old
// file as it was and no temporary file behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::put;
using tr_test::SandboxTest;

constexpr int kFiles = 3;
constexpr int kKills = 300;
const char kResultFolder[] = TASKROVER_SCRATCH_FOLDER;

// Each file goes through numbered states: state 2g is the task of
// generation g as written whole, 2g + 1 the same after a field update. A
// state can be told from the file alone, and every field of it is known.
sched_task_cfg task_in_state(int file, uint64_t state) {
    uint64_t generation = state / 2;
    bool updated = state % 2 == 1;
    std::string g = std::to_string(generation);
    std::string name = "task " + std::to_string(file) + " " + g + " " + std::string(230, 'n');
    sched_task_cfg t = tr_test::sample_task(1000 + file, "alice", name.c_str());
    t.speed = 0;    // never stored
    t.percent = 0;  // never stored
    // Long texts make the file span two pages, so that a kill or a full
    // disk can land between two of its writes.
    put(t.src, "ftp://files.example/" + std::string(980, 'x') + g);
    put(t.rename, std::string(250, 'r'));
    put(t.src_user, std::string(60, 'u'));
    put(t.dst_user, std::string(60, 'v'));
    put(t.dst_passwd, std::string(60, 'w'));
    put(t.src_passwd, std::string(60, 'p'));
    put(t.charset, std::string(60, 'c'));
    put(t.comment, (updated ? "updated " : "created ") + g);
    put(t.dst, "/mnt/HD_a4/" + std::string(updated ? "later/" : "first/") + g);
    t.size = int64_t(generation);
    return t;
}

std::string task_path(const std::string &store, int file) {
    return store + tr_test::task_file_name(1000ULL + uint64_t(file));
}

std::string result_id(int file) { return "crash" + std::to_string(file); }

// What the writer reports after each save that returned: which file
// (kFiles + n for result file n) reached which state.
struct Progress {
    int32_t file;
    int32_t pad;
    uint64_t state;
};

void report(int fd, int file, uint64_t state) {
    Progress p{file, 0, state};
    if (write(fd, &p, sizeof p) != sizeof p) _exit(4);
}

// Saves without end, in a fixed order, starting at generation first.
[[noreturn]] void write_forever(const std::string &store, uint64_t first, int progress_fd) {
    for (uint64_t g = first;; ++g) {
        for (int f = 0; f < kFiles; ++f) {
            if (sched_xml_create_task_cfg(task_in_state(f, 2 * g)) != 0) _exit(2);
            report(progress_fd, f, 2 * g);
            sched_task_cfg later = task_in_state(f, 2 * g + 1);
            if (sched_xml_update_value(task_path(store, f).c_str(), "comment", later.comment, "dst",
                                       later.dst, nullptr) != 0)
                _exit(3);
            report(progress_fd, f, 2 * g + 1);
            if (set_test_result(result_id(f).c_str(), test_result{0, int64_t(g)}) != 0) _exit(5);
            report(progress_fd, kFiles + f, g);
        }
    }
}

// The state a file holds, judged by its comment; -1 when it is no state.
int64_t state_of(const sched_task_cfg &t) {
    unsigned long long g = 0;
    char kind[16] = {0};
    if (std::sscanf(t.comment, "%15s %llu", kind, &g) != 2) return -1;
    if (std::strcmp(kind, "created") == 0) return int64_t(2 * g);
    if (std::strcmp(kind, "updated") == 0) return int64_t(2 * g + 1);
    return -1;
}

bool same_record(const sched_task_cfg &a, const sched_task_cfg &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<std::string> temporaries(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &name : tr_test::list_dir(folder))
        if (name[0] == '.') out.push_back(name);
    return out;
}

// The writer is killed and reaped however the test ends.
struct Writer {
    pid_t pid = -1;
    ~Writer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The writer's next report; false when it stays silent for a minute.
bool next_report(int fd, Progress *p) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, 60000) == 1 && read(fd, p, sizeof *p) == sizeof *p;
}

class CrashSafety : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        store_ = tr_test::make_store();
        mkdir(kResultFolder, 0755);
    }
    std::string store_;
};

TEST_F(CrashSafety, KilledWriterLeavesOldOrNewContent) {
    // Everything starts in generation 0, written whole.
    uint64_t last[2 * kFiles];
    for (int f = 0; f < kFiles; ++f) {
        ASSERT_EQ(sched_xml_create_task_cfg(task_in_state(f, 0)), 0);
        ASSERT_EQ(set_test_result(result_id(f).c_str(), test_result{0, 0}), 0);
        last[f] = 0;
        last[kFiles + f] = 0;
    }
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> extra_saves(0, 4);
    uint64_t next_generation = 1;
    int saves_seen = 0;

    for (int kill_no = 0; kill_no < kKills; ++kill_no) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        uint64_t first = next_generation;
        fflush(nullptr);
        Writer writer;
        writer.pid = fork();
        ASSERT_GE(writer.pid, 0);
        if (writer.pid == 0) {
            close(fds[0]);
            write_forever(store_, first, fds[1]);
        }
        pid_t child = writer.pid;
        close(fds[1]);
        // Kill at a random moment once the writer is under way: after a few
        // more saves, somewhere within the time one save takes (which
        // differs by far natively, under valgrind and under emulation).
        Progress p;
        auto take = [&](const Progress &q) {
            last[q.file] = q.state;
            ++saves_seen;
        };
        ASSERT_TRUE(next_report(fds[0], &p)) << "the writer made no progress";
        take(p);
        auto before = std::chrono::steady_clock::now();
        long save_us = 1000;
        for (int extra = extra_saves(random); extra > 0; --extra) {
            ASSERT_TRUE(next_report(fds[0], &p)) << "the writer made no progress";
            take(p);
            auto now = std::chrono::steady_clock::now();
            save_us = std::max<long>(
                1,
                long(std::chrono::duration_cast<std::chrono::microseconds>(now - before).count()));
            before = now;
        }
        usleep(useconds_t(std::uniform_int_distribution<long>(0, save_us)(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        writer.pid = -1;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

        while (read(fds[0], &p, sizeof p) == sizeof p) take(p);
        close(fds[0]);

        // The one save in flight may or may not have reached its file.
        auto in_flight = [&](uint64_t done, uint64_t first_state) {
            return done < first_state ? first_state : done + 1;
        };
        for (int f = 0; f < kFiles; ++f) {
            sched_task_cfg loaded = sched_xml_load_task_cfg(task_path(store_, f).c_str());
            int64_t state = state_of(loaded);
            ASSERT_GE(state, 0) << "kill " << kill_no << ": task file " << f << " is torn";
            uint64_t expected_new = in_flight(last[f], 2 * first);
            ASSERT_TRUE(uint64_t(state) == last[f] || uint64_t(state) == expected_new)
                << "kill " << kill_no << ": file " << f << " holds state " << state << ", expected "
                << last[f] << " or " << expected_new;
            ASSERT_TRUE(same_record(loaded, task_in_state(f, uint64_t(state))))
                << "kill " << kill_no << ": file " << f << " mixes two states";
            last[f] = uint64_t(state);

            test_result verdict;
            ASSERT_EQ(get_test_result(result_id(f).c_str(), &verdict), 0);
            uint64_t done = last[kFiles + f];
            uint64_t fresh = in_flight(done, first);
            ASSERT_EQ(verdict.result, 0)
                << "kill " << kill_no << ": result file " << f << " is torn";
            ASSERT_TRUE(uint64_t(verdict.size) == done || uint64_t(verdict.size) == fresh)
                << "kill " << kill_no << ": result file " << f << " holds " << verdict.size;
            last[kFiles + f] = uint64_t(verdict.size);
            next_generation = std::max(next_generation, last[f] / 2 + 1);
            next_generation = std::max(next_generation, last[kFiles + f] + 1);
        }
    }
    // The kills must have landed among the saves, not all before the first.
    EXPECT_GT(saves_seen, kKills);
}

// A small tmpfs of its own at a path, unmounted at the end of the test.
class SmallDisk {
public:
    SmallDisk(const std::string &path, const char *size) : path_(path) {
        tr_test::mkdir_p(path_);
        std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ =
            mount("tr-small", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Takes every free byte, then gives back `pages` pages.
    void leave_free_pages(int pages) {
        std::string filler = path_ + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'f');
        off_t size = 0;
        ssize_t n;
        while ((n = write(fd, block.data(), block.size())) > 0) size += off_t(n);
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(ftruncate(fd, std::max<off_t>(0, size - off_t(pages) * 4096)), 0);
        close(fd);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(CrashSafety, FullDiskLeavesOldFilesWholeAndNoTemporaryFile) {
    // The first data disk is a 256 kB tmpfs: the configuration folder and
    // the task files live on it.
    SmallDisk disk("/mnt/HD_a4", "256k");
    ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
    store_ = tr_test::make_store();
    SmallDisk scratch(kResultFolder, "64k");
    ASSERT_TRUE(scratch.mounted()) << std::strerror(errno);

    sched_task_cfg old_task = task_in_state(0, 0);
    ASSERT_EQ(sched_xml_create_task_cfg(old_task), 0);
    ASSERT_EQ(set_test_result("full", test_result{0, 4096}), 0);
    const std::string path = task_path(store_, 0);
    const std::string old_bytes = tr_test::read_file(path);
    ASSERT_GT(old_bytes.size(), 4096u) << "the task file must span pages for this test";

    bool saved_once = false;
    for (int pages = 0; pages <= 3 && !saved_once; ++pages) {
        SCOPED_TRACE("free pages: " + std::to_string(pages));
        disk.leave_free_pages(pages);
        scratch.leave_free_pages(pages);

        sched_task_cfg newer = task_in_state(0, 2);
        int created = sched_xml_create_task_cfg(newer);
        sched_task_cfg loaded = sched_xml_load_task_cfg(path.c_str());
        if (pages == 0) {
            EXPECT_EQ(created, -1) << "a save into a full disk cannot succeed";
        }
        if (created == 0) {
            EXPECT_TRUE(same_record(loaded, newer));
            saved_once = true;
        } else {
            EXPECT_EQ(tr_test::read_file(path), old_bytes);
            // An update of the same size: it either went in whole or not at all.
            int updated = sched_xml_update_value(path.c_str(), "comment", "updated 0", nullptr);
            loaded = sched_xml_load_task_cfg(path.c_str());
            if (updated == 0) {
                EXPECT_TRUE(same_record(loaded, task_in_state(0, 1)));
                saved_once = true;
            } else {
                EXPECT_EQ(tr_test::read_file(path), old_bytes);
            }
        }
        EXPECT_EQ(temporaries(store_), std::vector<std::string>{});

        int written = set_test_result("full", test_result{0, 99});
        test_result verdict;
        ASSERT_EQ(get_test_result("full", &verdict), 0);
        EXPECT_EQ(verdict.result, 0);
        EXPECT_EQ(verdict.size, written == 0 ? 99 : 4096);
        if (written == 0) {
            ASSERT_EQ(set_test_result("full", test_result{0, 4096}), 0);
        }
        EXPECT_EQ(temporaries(kResultFolder), std::vector<std::string>{});
    }
    // With room enough the same saves succeed: the failures above were the
    // full disk, not something else.
    EXPECT_TRUE(saved_once);
}

}  // namespace
