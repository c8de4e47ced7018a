// SPDX-License-Identifier: MIT
// Several processes and threads on one store at once, as on the device (the
// web back end for several users, the daemon writing progress, scripts):
// no update is undone by another writer's rename, no listing misses a task
// that is there throughout, a kill leaves no temporary file for good. On the
// sandbox's tmpfs and, where the kernel lets the test mount one, on an ext4
// image.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::list_length_and_free;
using tr_test::sample_task;
using tr_test::scaled;
using tr_test::task_file_name;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;

// The first data disk as an ext4 file system of its own on a loop device.
class Ext4Disk {
public:
    Ext4Disk() {
        tr_test::mkdir_p("/mnt/HD_a4");
        mounted_ = std::system(
                       "PATH=$PATH:/usr/sbin:/sbin; truncate -s 96M /tmp/ext4.img && "
                       "mkfs.ext4 -q -F /tmp/ext4.img >/dev/null 2>&1 && "
                       "mount -o loop /tmp/ext4.img /mnt/HD_a4 2>/dev/null") == 0;
    }
    ~Ext4Disk() {
        if (mounted_) std::system("PATH=$PATH:/usr/sbin:/sbin; umount -d /mnt/HD_a4");
        unlink("/tmp/ext4.img");
    }
    bool mounted() const { return mounted_; }

private:
    bool mounted_ = false;
};

// Counters shared by the test and its children.
struct Shared {
    std::atomic<long> progress_updates{0};
    std::atomic<int> stop{0};
};

Shared *map_shared() {
    void *p =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) Shared;
}

// Child processes, killed and reaped however the test ends; a hanging one
// is stopped by its alarm rather than waited for without end.
using tr_test::Children;

std::vector<std::string> temporaries(const std::string &folder) {
    std::vector<std::string> out;
    for (const std::string &name : tr_test::list_dir(folder))
        if (name.rfind(".taskrover-tmp-", 0) == 0) out.push_back(name);
    return out;
}

enum class Disk { kTmpfs, kExt4 };

class ConcurrentStore : public tr_test::SandboxTest, public ::testing::WithParamInterface<Disk> {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (GetParam() == Disk::kExt4) {
            ext4_ = std::make_unique<Ext4Disk>();
            if (!ext4_->mounted())
                GTEST_SKIP() << "no ext4 loop image can be mounted here (needs mkfs.ext4, a loop "
                                "device and the right to mount); the tmpfs case still runs";
        }
        store_ = tr_test::make_store();
        tr_test::mkdir_p(kScratch);
        shared_ = map_shared();
        ASSERT_NE(shared_, nullptr);
    }
    void TearDown() override {
        if (shared_) munmap(shared_, sizeof(Shared));
        ext4_.reset();
    }

    std::string path_of(uint64_t addat) const { return store_ + task_file_name(addat); }

    // n task files 1..n, copies of one written by the library, fast (no
    // fsync per file): a large store is set up in a moment.
    void fill_store(int n) {
        ASSERT_EQ(sched_xml_create_task_cfg(sample_task(1, "alice", "task 1")), 0);
        const std::string model = tr_test::read_file(path_of(1));
        const std::string stamp = "<addat>" + std::string(task_file_name(1), 0, 20) + "</addat>";
        const std::string name = tr_test::hex_text("task 1");
        ASSERT_NE(model.find(stamp), std::string::npos);
        ASSERT_NE(model.find(name), std::string::npos);
        for (int i = 2; i <= n; ++i) {
            std::string text = model;
            text.replace(text.find(stamp), stamp.size(),
                         "<addat>" + std::string(task_file_name(uint64_t(i)), 0, 20) + "</addat>");
            text.replace(text.find(name), name.size(),
                         tr_test::hex_text("task " + std::to_string(i)));
            tr_test::write_file(path_of(uint64_t(i)), text, 0600);
        }
    }

    std::string store_;
    Shared *shared_ = nullptr;
    std::unique_ptr<Ext4Disk> ext4_;
};

// Each of three processes updates its own element of one task file and
// reads the file back after every update: its own value must be there, and
// no other element may ever go back to an older value.
TEST_P(ConcurrentStore, UpdatesOfOwnElementsAreNeverUndone) {
    const int updates = scaled(GetParam() == Disk::kExt4 ? 250 : 600, 30);
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(1)), 0);
    const std::string path = path_of(1);
    ASSERT_EQ(sched_xml_update_value(path.c_str(), "speed", "0", "size", "0", "comment", "0",
                                     nullptr),
              0);
    static const char *const kElements[] = {"speed", "size", "comment"};
    auto values = [](const sched_task_cfg &t) {
        return std::vector<long long>{t.speed, t.size, std::atoll(t.comment)};
    };

    Children children;
    children.start(3, [&](int me) {
        int lost = 0;
        std::vector<long long> seen(3, 0);
        for (int k = 1; k <= updates; ++k) {
            std::string value = std::to_string(k);
            if (sched_xml_update_value(path.c_str(), kElements[me], value.c_str(), nullptr) != 0)
                return 251;
            std::vector<long long> now = values(sched_xml_load_task_cfg(path.c_str()));
            bool undone = now[size_t(me)] != k;
            for (size_t e = 0; e < 3; ++e) {
                if (now[e] < seen[e]) undone = true;
                seen[e] = std::max(seen[e], now[e]);
            }
            if (undone) ++lost;
        }
        return std::min(lost, 250);
    });
    for (int status : children.wait_all())
        EXPECT_EQ(status, 0) << "updates undone by another writer (251: an update failed)";
    EXPECT_EQ(values(sched_xml_load_task_cfg(path.c_str())), std::vector<long long>(3, updates));
}

// The daemon writes progress into a task while a user stops or removes it:
// the new status must stay in the file.
TEST_P(ConcurrentStore, StopAndRemoveAreNotUndoneByProgressUpdates) {
    const int rounds = scaled(GetParam() == Disk::kExt4 ? 100 : 200, 10);
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(1, "alice")), 0);
    const std::string path = path_of(1);
    const std::string name = task_file_name(1);

    Children daemon;
    daemon.start(1, [&](int) {
        for (long n = 0; !shared_->stop.load(); ++n) {
            std::string speed = std::to_string(n % 100000);
            std::string percent = std::to_string(n % 100);
            if (sched_xml_update_value(path.c_str(), "speed", speed.c_str(), "percent",
                                       percent.c_str(), nullptr) != 0)
                return 1;
            shared_->progress_updates.fetch_add(1);
        }
        return 0;
    });
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool stop = round % 2 == 0;
        ASSERT_EQ(sched_xml_update_value(path.c_str(), "status", "0", nullptr), 0);
        // Whether the command reaches a daemon does not matter here: the
        // status is recorded before it is sent.
        if (stop)
            sched_stop_task("alice", name.c_str());
        else
            sched_remove_task("alice", name.c_str());
        // Two more progress updates: one that may have read the file before
        // the status went in has renamed its copy by then.
        long target = shared_->progress_updates.load() + 2;
        for (int waited = 0; shared_->progress_updates.load() < target; ++waited) {
            ASSERT_LT(waited, 100000) << "the progress writer stalled";
            usleep(50);
        }
        char *status = sched_xml_get_value(path.c_str(), "status");
        if (!status || std::strcmp(status, stop ? "6" : "5") != 0) ++lost;
        free(status);
    }
    shared_->stop = 1;
    EXPECT_EQ(daemon.wait_all(), std::vector<int>{0});
    EXPECT_EQ(lost, 0) << "of " << rounds << " stop/remove statuses";
}

// Four writers replace task files all the time (each every few ms, as the
// daemon writes progress); every listing, name check and count still sees
// every task, and none as an unreadable one.
TEST_P(ConcurrentStore, ListingsMissNoTaskWhileWritersReplaceFiles) {
    const int tasks = scaled(GetParam() == Disk::kExt4 ? 1000 : 5000, 100);
    const int listings = scaled(3, 2);
    fill_store(tasks);

    Children writers;
    writers.start(4, [&](int me) {
        std::mt19937 random(unsigned(me + 1));
        std::uniform_int_distribution<int> pick(1, tasks);
        for (long n = 0; !shared_->stop.load(); ++n) {
            int i = pick(random);
            std::string comment = "writer " + std::to_string(me) + " " + std::to_string(n);
            if (sched_xml_update_value(path_of(uint64_t(i)).c_str(), "comment", comment.c_str(),
                                       nullptr) != 0)
                return 1;
            if (n % 8 == 0) {
                std::string task_name = "task " + std::to_string(i);
                sched_task_cfg t = sample_task(uint64_t(i), "alice", task_name.c_str());
                if (sched_xml_create_task_cfg(t) != 0) return 2;
            }
            usleep(5000);
        }
        return 0;
    });
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, tasks);
    int short_listings = 0, zero_nodes_seen = 0, free_names = 0, wrong_counts = 0;
    for (int l = 0; l < listings; ++l) {
        int zero_nodes = 0;
        sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
        ASSERT_NE(list, nullptr) << "listing " << l << " failed: " << std::strerror(errno);
        if (list_length_and_free(list, &zero_nodes) != tasks) ++short_listings;
        zero_nodes_seen += zero_nodes;
        std::string name = "task " + std::to_string(pick(random));
        if (check_task_name(name.c_str(), "") != -1) ++free_names;
        if (get_xml_file_cnt() != tasks) ++wrong_counts;
    }
    shared_->stop = 1;
    EXPECT_EQ(writers.wait_all(), std::vector<int>(4, 0)) << "a writer's call failed";
    EXPECT_EQ(short_listings, 0) << "of " << listings << " listings of " << tasks << " tasks";
    EXPECT_EQ(zero_nodes_seen, 0);
    EXPECT_EQ(free_names, 0) << "a stored name was called free";
    EXPECT_EQ(wrong_counts, 0);
}

// A steady stream of overlapping listings does not keep a writer out.
TEST_P(ConcurrentStore, ListingsDoNotStarveAWriter) {
    fill_store(50);
    Children readers;
    readers.start(4, [&](int) {
        while (!shared_->stop.load()) {
            int zero_nodes = 0;
            if (list_length_and_free(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK),
                                     &zero_nodes) != 50)
                return 1;
        }
        return 0;
    });
    // The readers are under way before the writer starts.
    usleep(20000);
    const int updates = scaled(40, 5);
    int failed = 0;
    for (int k = 0; k < updates; ++k) {
        std::string value = std::to_string(k);
        if (sched_xml_update_value(path_of(1 + uint64_t(k % 50)).c_str(), "comment", value.c_str(),
                                   nullptr) != 0)
            ++failed;
    }
    shared_->stop = 1;
    EXPECT_EQ(failed, 0) << "of " << updates << " updates timed out";
    EXPECT_EQ(readers.wait_all(), std::vector<int>(4, 0));
}

// Writers killed at any moment: once another write has run in the same
// folder, no temporary file is left in the store or in the scratch folder.
TEST_P(ConcurrentStore, KilledWritersLeaveNoTemporaryFile) {
    const int kills = scaled(GetParam() == Disk::kExt4 ? 100 : 200, 20);
    fill_store(3);
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    for (int k = 0; k < kills; ++k) {
        Children writer;
        writer.start(1, [&](int) {
            for (uint64_t n = 0;; ++n) {
                // A new file, a replaced file, an updated file, a result file.
                sched_xml_create_task_cfg(sample_task(1000 + uint64_t(k) * 1000 + n % 1000));
                sched_xml_create_task_cfg(sample_task(2));
                sched_xml_update_value(path_of(3).c_str(), "comment", "killed", nullptr);
                set_test_result("killed", test_result{0, int64_t(n)});
            }
            return 0;
        });
        usleep(useconds_t(500 + delay_us(random)));
    }
    // Whatever is left belongs to no live writer: the next write removes it.
    ASSERT_EQ(sched_xml_update_value(path_of(3).c_str(), "comment", "alive", nullptr), 0);
    ASSERT_EQ(set_test_result("alive", test_result{0, 1}), 0);
    EXPECT_EQ(temporaries(store_), std::vector<std::string>{});
    EXPECT_EQ(temporaries(kScratch), std::vector<std::string>{});
    // Every task file is whole.
    int zero_nodes = 0;
    int listed =
        list_length_and_free(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK), &zero_nodes);
    EXPECT_GE(listed, 3);
    EXPECT_EQ(zero_nodes, 0);
}

// What a killed writer leaves in the store (a named temporary file that
// holds the task's passwords) goes at the next read of the folder that can
// have the exclusive lock at once, with nothing written: a listing, a name
// check or a count. A read that shares the store with another leaves it.
TEST_P(ConcurrentStore, ReadsRemoveWhatKilledWritersLeft) {
    fill_store(3);
    const std::string updated = path_of(2);
    // Kills writers, each as soon as its temporary file is seen, until one
    // leaves it.
    auto leave_a_temporary = [&] {
        for (int kill = 0; kill < 500; ++kill) {
            {
                Children writer;
                writer.start(1, [&](int) {
                    for (;;) sched_xml_update_value(updated.c_str(), "comment", "killed", nullptr);
                    return 0;
                });
                for (int look = 0; look < 100000 && temporaries(store_).empty(); ++look) {
                }
            }
            if (!temporaries(store_).empty()) return true;
        }
        return false;
    };
    struct Case {
        const char *what;
        std::function<bool()> read;
    };
    const Case cases[] = {
        {"listing",
         [] {
             sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
             sched_free_task_list(list);
             return list != nullptr;
         }},
        {"name check", [] { return check_task_name("free", "") == 0; }},
        {"count", [] { return get_xml_file_cnt() == 3; }},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(leave_a_temporary()) << "no kill left a temporary file";
            int other_reader = open(store_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(other_reader, 0);
            ASSERT_EQ(flock(other_reader, LOCK_SH), 0);
            EXPECT_TRUE(c.read());
            EXPECT_NE(temporaries(store_), std::vector<std::string>{})
                << "removed while another reader shared the store";
            flock(other_reader, LOCK_UN);
            close(other_reader);
            EXPECT_TRUE(c.read());
            EXPECT_EQ(temporaries(store_), std::vector<std::string>{});
        }();
    // Every task file is whole.
    int zero_nodes = 0;
    EXPECT_EQ(list_length_and_free(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK),
                                   &zero_nodes),
              3);
    EXPECT_EQ(zero_nodes, 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, ConcurrentStore, ::testing::Values(Disk::kTmpfs, Disk::kExt4),
                         [](const ::testing::TestParamInfo<Disk> &disk) {
                             return disk.param == Disk::kTmpfs ? "tmpfs" : "ext4";
                         });

}  // namespace
