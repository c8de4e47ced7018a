// SPDX-License-Identifier: MIT
// The store lock seen from outside: a bounded wait with each call's failure
// value and errno when another program holds the lock, and readers and
// writers on several threads of one process at once.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::list_length_and_free;
using tr_test::sample_task;
using tr_test::scaled;
using tr_test::task_file_name;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;

class StoreLockWait : public tr_test::SandboxTest {};

// Another program holding the lock of the store (exclusively) and of a
// folder outside it (shared): every call gives its failure value and errno
// EWOULDBLOCK after a few seconds, and readers of the second folder still
// read. The calls wait side by side, so the test takes one wait.
TEST_F(StoreLockWait, EveryCallGivesItsFailureValueWhenTheWaitRunsOut) {
    const std::string store = tr_test::make_store();
    tr_test::mkdir_p(kScratch);
    ASSERT_EQ(sched_xml_create_task_cfg(sample_task(1, "alice", "held")), 0);
    const std::string task = store + task_file_name(1);
    const std::string other = "/tmp/other";
    tr_test::mkdir_p(other);
    tr_test::write_file(other + "/task.xml", tr_test::read_file(task), 0600);

    int store_fd = open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int other_fd = open(other.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(store_fd, 0);
    ASSERT_GE(other_fd, 0);
    ASSERT_EQ(flock(store_fd, LOCK_EX), 0);
    ASSERT_EQ(flock(other_fd, LOCK_SH), 0);

    struct Outcome {
        long value = 0;
        int error = 0;
    };
    std::vector<Outcome> outcomes(7);
    std::vector<std::thread> threads;
    auto run = [&](size_t slot, auto call) {
        threads.emplace_back([&, slot, call] {
            errno = 0;
            outcomes[slot].value = call();
            outcomes[slot].error = errno;
        });
    };
    run(0, [&] { return long(sched_xml_update_value(task.c_str(), "status", "6", nullptr)); });
    run(1, [&] { return long(sched_xml_create_task_cfg(sample_task(2))); });
    run(2, [&] { return long(get_xml_file_cnt()); });
    run(3, [&] {
        sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
        int saved = errno;
        sched_free_task_list(list);
        errno = saved;
        return long(list != nullptr);
    });
    run(4, [&] { return long(check_task_name("free", "")); });
    run(5, [&] {
        sched_task_cfg t = sched_load_task("alice", task_file_name(1).c_str());
        return long(!tr_test::is_zero_record(t));
    });
    run(6, [&] {
        return long(sched_xml_update_value((other + "/task.xml").c_str(), "status", "6", nullptr));
    });
    // Readers of the folder held shared are not kept out.
    std::string loaded = sched_xml_load_task_cfg((other + "/task.xml").c_str()).login_id;
    for (std::thread &t : threads) t.join();
    close(store_fd);
    close(other_fd);

    EXPECT_EQ(loaded, "alice");
    const long expected[] = {-1, -1, -1, 0, -1, 0, -1};
    const char *const what[] = {"update",
                                "write",
                                "count",
                                "listing",
                                "name check",
                                "load task",
                                "update outside the store"};
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].value, expected[i]) << what[i];
        EXPECT_EQ(outcomes[i].error, EWOULDBLOCK) << what[i];
    }
    EXPECT_FALSE(tr_test::exists(std::string(TASKROVER_RESULT_PREFIX "alice")))
        << "no verdict on a time-out";
    // Nothing was changed by the calls that gave up.
    EXPECT_EQ(sched_xml_load_task_cfg(task.c_str()).status, sample_task(1).status);
    EXPECT_FALSE(tr_test::exists(store + task_file_name(2)));
    // And with the lock free again, all of it works.
    EXPECT_EQ(get_xml_file_cnt(), 1);
    EXPECT_EQ(check_task_name("held", ""), -1);
    EXPECT_EQ(sched_xml_update_value(task.c_str(), "status", "6", nullptr), 0);
}

// ---- threads --------------------------------------------------------------

// Listings, name checks, loads and writes from several threads of one
// process at once: each sees the whole store every time.
TEST_F(StoreLockWait, ReadersAndWritersOnSeveralThreads) {
    const std::string store = tr_test::make_store();
    tr_test::mkdir_p(kScratch);
    constexpr int kTasks = 40;
    for (int i = 1; i <= kTasks; ++i) {
        std::string name = "task " + std::to_string(i);
        ASSERT_EQ(sched_xml_create_task_cfg(sample_task(uint64_t(i), "alice", name.c_str())), 0);
    }
    const int rounds = scaled(300, 20);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&, reader] {
            for (int r = 0; r < rounds; ++r) {
                int zero_nodes = 0;
                if (list_length_and_free(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK),
                                         &zero_nodes) != kTasks ||
                    zero_nodes != 0)
                    ++faults;
                std::string name = "task " + std::to_string(1 + (r + reader) % kTasks);
                if (check_task_name(name.c_str(), "") != -1) ++faults;
                std::string file = task_file_name(uint64_t(1 + r % kTasks));
                if (std::strcmp(sched_load_task("alice", file.c_str()).login_id, "alice") != 0)
                    ++faults;
            }
        });
    }
    threads.emplace_back([&] {
        for (int r = 0; r < rounds; ++r) {
            int i = 1 + r % kTasks;
            std::string name = "task " + std::to_string(i);
            if (sched_xml_create_task_cfg(sample_task(uint64_t(i), "alice", name.c_str())) != 0)
                ++faults;
            std::string path = store + task_file_name(uint64_t(i));
            if (sched_xml_update_value(path.c_str(), "comment", "threads", nullptr) != 0) ++faults;
        }
    });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
}

}  // namespace
