// SPDX-License-Identifier: MIT
// Taking turns at the store lock, and what others can do to it: readers
// share the store with a reader inside while a writer waits; a reader that
// has waited its quarter of a second makes writers stand back; and neither
// a waiter stopped with SIGSTOP, nor a user who may not write the store,
// nor a child forked by another thread while an update holds the lock can
// keep the store shut.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

using tr_test::Children;
using tr_test::sample_task;
using tr_test::task_file_name;

const std::string kScratch = TASKROVER_SCRATCH_FOLDER;
constexpr uid_t kNobody = 65534;

// True when process pid holds a flock on anything, as /proc/locks shows it
// (a line of a blocked wait begins with "->" and does not count).
bool holds_flock(pid_t pid) {
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, owner;
        if (!(fields >> number >> kind >> advisory >> access >> owner)) continue;
        if (kind == "FLOCK" && owner == std::to_string(pid)) return true;
    }
    return false;
}

// Waits (a minute at most) until pid holds a flock.
bool wait_until_holding(pid_t pid) {
    for (int waited = 0; waited < 60000; ++waited) {
        if (holds_flock(pid)) return true;
        usleep(1000);
    }
    return false;
}

// The store lock as another program holds it: a flock on the folder,
// given back with LOCK_UN (a child forked meanwhile shares the open file).
class HeldLock {
public:
    HeldLock(const std::string &folder, int operation)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && flock(fd_, operation | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) flock(fd_, LOCK_UN);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
};

// One of the library's calls on the store, 1 when it did its work.
struct Call {
    const char *what;
    std::function<int()> run;
};

// Every kind of call on a store that holds task 1 of alice, named "held".
std::vector<Call> every_call(const std::string &store) {
    const std::string task = store + task_file_name(1);
    return {
        {"update",
         [task] { return sched_xml_update_value(task.c_str(), "comment", "x", nullptr) == 0; }},
        {"write", [] { return sched_xml_create_task_cfg(sample_task(2)) == 0; }},
        {"count", [] { return get_xml_file_cnt() > 0; }},
        {"listing",
         [] {
             sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
             int saved = errno;
             sched_free_task_list(list);
             errno = saved;
             return list != nullptr;
         }},
        {"name check", [] { return check_task_name("free", "") == 0; }},
        {"load task",
         [] {
             sched_task_cfg t = sched_load_task("alice", task_file_name(1).c_str());
             return int(!tr_test::is_zero_record(t));
         }},
    };
}

// Runs the calls side by side, each on a thread of its own, and expects
// each to do its work (a time-out gives its failure value).
void expect_all_work(const std::vector<Call> &calls) {
    std::vector<int> done(calls.size()), error(calls.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < calls.size(); ++i) {
        threads.emplace_back([&, i] {
            errno = 0;
            done[i] = calls[i].run();
            error[i] = errno;
        });
    }
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(done[i], 1) << calls[i].what << " failed: " << std::strerror(error[i]);
}

class StoreLockTurns : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        store_ = tr_test::make_store();
        tr_test::mkdir_p(kScratch);
        ASSERT_EQ(sched_xml_create_task_cfg(sample_task(1, "alice", "held")), 0);
        task_ = store_ + task_file_name(1);
    }

    // One writer that has to wait for a reader: the first such writer makes
    // the lock files of the store.
    void let_a_writer_wait() {
        HeldLock reader(store_, LOCK_SH);
        ASSERT_TRUE(reader.held());
        Children writer;
        writer.start([&] {
            return sched_xml_update_value(task_.c_str(), "comment", "waited", nullptr) == 0 ? 0 : 1;
        });
        ASSERT_TRUE(wait_until_holding(writer.pids()[0])) << "the writer never waited";
        reader.release();
        EXPECT_EQ(writer.wait_all(), std::vector<int>{0});
    }

    std::string lock_file(const char *name) const { return store_ + name; }

    std::string store_, task_;
};

// Another program reads (holds the lock shared) while a writer keeps
// trying to get in: the library's readers share the store with it after
// their quarter of a second, instead of waiting with the writer until the
// time-out.
TEST_F(StoreLockTurns, ReadersShareWithTheReaderInsideWhileAWriterWaits) {
    HeldLock reader(store_, LOCK_SH);
    ASSERT_TRUE(reader.held());
    Children writer;
    writer.start([&] {
        for (;;) sched_xml_update_value(task_.c_str(), "comment", "writer", nullptr);
        return 0;
    });
    ASSERT_TRUE(wait_until_holding(writer.pids()[0])) << "the writer never waited";
    std::vector<Call> readers;
    for (const Call &call : every_call(store_))
        if (std::strcmp(call.what, "update") != 0 && std::strcmp(call.what, "write") != 0)
            readers.push_back(call);
    expect_all_work(readers);
}

// Whether someone holds the lock file at path: an exclusive try refused.
bool held_by_someone(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return refused;
}

// A reader kept out by a writer inside holds the readers' lock file until
// it gets in, and a writer that comes meanwhile lets it in first.
TEST_F(StoreLockTurns, ReaderKeptOutByAWriterMakesWritersStandBack) {
    let_a_writer_wait();
    const std::string readers_file = lock_file(TASKROVER_READERS_WAITING_LOCK);
    ASSERT_TRUE(tr_test::exists(readers_file));
    HeldLock writer_inside(store_, LOCK_EX);
    ASSERT_TRUE(writer_inside.held());
    // A process of its own (as the writer below): a child forked while a
    // thread of the test is at work would have that thread's memory.
    Children reader;
    reader.start([] {
        sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
        int seen = !list ? 1 : std::strcmp(list->comment, "waited") == 0 ? 0 : 2;
        sched_free_task_list(list);
        return seen;
    });
    // Well past the reader's quarter of a second, well within its wait.
    usleep(1000 * 1000);
    EXPECT_TRUE(held_by_someone(readers_file)) << "the waiting reader does not hold it";

    Children writer;
    writer.start([&] {
        return sched_xml_update_value(task_.c_str(), "comment", "after", nullptr) == 0 ? 0 : 1;
    });
    ASSERT_TRUE(wait_until_holding(writer.pids()[0])) << "the writer never waited";
    writer_inside.release();
    EXPECT_EQ(reader.wait_all(), std::vector<int>{0}) << "2: the writer went first";
    EXPECT_EQ(writer.wait_all(), std::vector<int>{0});
    EXPECT_EQ(tr_test::take_text(sched_xml_get_value(task_.c_str(), "comment")), "after");
}

// A reader that stands back for a waiting writer while only readers are
// inside makes no writer stand back for it in turn (the two would only wait
// for each other), and shares the store with those readers after its
// quarter of a second.
TEST_F(StoreLockTurns, ReaderStandingBackForAWriterHoldsNothing) {
    let_a_writer_wait();
    const std::string readers_file = lock_file(TASKROVER_READERS_WAITING_LOCK);
    HeldLock reader_inside(store_, LOCK_SH);
    ASSERT_TRUE(reader_inside.held());
    Children writer;
    writer.start([&] {
        for (;;) sched_xml_update_value(task_.c_str(), "comment", "writer", nullptr);
        return 0;
    });
    ASSERT_TRUE(wait_until_holding(writer.pids()[0])) << "the writer never waited";
    const auto started = std::chrono::steady_clock::now();
    bool listed = false;
    std::thread reader([&] {
        sched_task_cfg *list = sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK);
        listed = list != nullptr;
        sched_free_task_list(list);
    });
    // Looked at within the reader's quarter of a second (counted only when
    // the look came early enough on a slow machine).
    // Two looks: a writer testing the file at that instant refuses one.
    usleep(100 * 1000);
    bool held = held_by_someone(readers_file);
    usleep(1000);
    held = held && held_by_someone(readers_file);
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(200)) {
        EXPECT_FALSE(held) << "the reader made the writer stand back";
    }
    reader.join();
    EXPECT_TRUE(listed);
}

// A waiter stopped with SIGSTOP holds whatever it held while it waited:
// every call of others still gets in once the store is free.
TEST_F(StoreLockTurns, StoppedWaiterDoesNotShutTheStore) {
    struct Case {
        const char *what;
        std::function<int()> wait;
        bool reader;
    };
    const std::string task = task_;
    const Case cases[] = {
        {"a writer stopped while it waits",
         [task] { return sched_xml_update_value(task.c_str(), "status", "6", nullptr); }, false},
        {"a reader stopped after its quarter of a second",
         [] {
             sched_free_task_list(sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK));
             return 0;
         },
         true},
    };
    let_a_writer_wait();
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            HeldLock writer_inside(store_, LOCK_EX);
            ASSERT_TRUE(writer_inside.held());
            Children waiter;
            waiter.start(c.wait);
            const pid_t pid = waiter.pids()[0];
            if (c.reader) usleep(500 * 1000);
            ASSERT_TRUE(wait_until_holding(pid)) << "the waiter never held a lock";
            ASSERT_EQ(kill(pid, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status));
            writer_inside.release();
            expect_all_work(every_call(store_));
        }();
}

// A user who may not write the store (it is root's, mode 0700) holds every
// lock she can get in and around it: none is a lock of the store, and every
// call of its writers and readers works.
TEST_F(StoreLockTurns, UserWhoMayNotWriteTheStoreCannotHoldItShut) {
    TR_NEEDS_OTHER_USERS();
    let_a_writer_wait();
    EXPECT_TRUE(tr_test::exists(lock_file(TASKROVER_WRITERS_WAITING_LOCK)));
    EXPECT_TRUE(tr_test::exists(lock_file(TASKROVER_READERS_WAITING_LOCK)));
    std::vector<std::string> paths = {"/mnt", "/mnt/HD_a4", "/mnt/HD_a4/.systemfile", store_};
    for (const std::string &name : tr_test::list_dir(store_)) paths.push_back(store_ + name);
    ASSERT_LE(paths.size(), 32u);

    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    Children she;
    she.start([&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 77;
        unsigned locked = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            int fd = open(paths[i].c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) locked |= 1u << i;
            // Kept open: what she locked stays locked until she is killed.
        }
        if (write(report[1], &locked, sizeof locked) != sizeof locked) return 1;
        pause();
        return 0;
    });
    close(report[1]);
    unsigned locked = 0;
    ASSERT_EQ(read(report[0], &locked, sizeof locked), ssize_t(sizeof locked))
        << "she could not become another user";
    close(report[0]);
    // She holds the folders above the store, which anyone may open, and
    // nothing of the store itself.
    EXPECT_TRUE(locked & 4u) << "the folder above the store was not locked; the test shows little";
    for (size_t i = 3; i < paths.size(); ++i)
        EXPECT_FALSE(locked & (1u << i))
            << paths[i] << " was locked by a user who may not write it";
    expect_all_work(every_call(store_));
}

// In a folder that others may write (a task file updated outside the
// store), lock files that another user made first are not used: a writer
// that waits there holds neither of them.
TEST_F(StoreLockTurns, LockFilesThatAnotherUserMadeAreNotUsed) {
    TR_NEEDS_OTHER_USERS();
    const std::string shared = "/tmp/shared";
    tr_test::mkdir_p(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string task = shared + "/task.xml";
    tr_test::write_file(task, tr_test::read_file(task_), 0600);
    const std::string planted[] = {shared + "/" TASKROVER_WRITERS_WAITING_LOCK,
                                   shared + "/" TASKROVER_READERS_WAITING_LOCK};
    int made = tr_test::run_in_child([&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 77;
        for (const std::string &path : planted) {
            int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return 1;
            close(fd);
        }
        return 0;
    });
    ASSERT_EQ(made, 0) << "she could not plant the files";

    HeldLock reader(shared, LOCK_SH);
    ASSERT_TRUE(reader.held());
    Children writer;
    writer.start(
        [&] { return sched_xml_update_value(task.c_str(), "status", "6", nullptr) == 0 ? 0 : 1; });
    // A second of the writer's wait: her files stay free throughout.
    bool used = false;
    for (int look = 0; look < 1000 && !used; ++look) {
        for (const std::string &path : planted) used = used || held_by_someone(path);
        usleep(1000);
    }
    EXPECT_FALSE(used) << "a writer of root's took a lock file of hers";
    reader.release();
    EXPECT_EQ(writer.wait_all(), std::vector<int>{0});
}

// Whether this process holds an exclusive flock through an inherited
// descriptor of the folder (device dev, inode ino): its fdinfo lists the
// lock of that open file. Only system calls, as after a fork of a process
// with threads.
bool inherited_exclusive_lock(dev_t dev, ino_t ino) {
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino) continue;
        char path[32] = "/proc/self/fdinfo/";
        char digits[12];
        int n = 0;
        for (int v = fd; n == 0 || v > 0; v /= 10) digits[n++] = char('0' + v % 10);
        size_t at = std::strlen(path);
        while (n > 0) path[at++] = digits[--n];
        path[at] = '\0';
        int info = open(path, O_RDONLY | O_CLOEXEC);
        if (info < 0) continue;
        char text[4096];
        ssize_t got = read(info, text, sizeof text - 1);
        close(info);
        if (got <= 0) continue;
        text[got] = '\0';
        const char *lock = std::strstr(text, "lock:");
        if (lock && std::strstr(lock, "FLOCK") && std::strstr(lock, "WRITE")) return true;
    }
    return false;
}

// A thread forks (without exec) while another thread of the process is
// inside an update and holds the store lock: once the update is done, the
// child, which shares the lock's open file, must not keep the store shut.
TEST_F(StoreLockTurns, ChildForkedDuringAnUpdateKeepsNoLock) {
    struct stat folder;
    ASSERT_EQ(stat(store_.c_str(), &folder), 0);
    // A long comment makes the update's time under the lock long.
    const std::string comment(20000, 'c');
    std::atomic<bool> stop{false};
    std::thread updater([&] {
        while (!stop.load())
            sched_xml_update_value(task_.c_str(), "comment", comment.c_str(), nullptr);
    });
    pid_t holder = -1;
    std::thread forker([&] {
        for (int attempt = 0; attempt < 5000 && holder < 0; ++attempt) {
            int report[2];
            if (pipe2(report, O_CLOEXEC) != 0) return;
            pid_t pid = fork();
            if (pid == 0) {
                // Ended by SIGKILL alone: an exit would count the other
                // thread's memory as lost under valgrind.
                char inherited = inherited_exclusive_lock(folder.st_dev, folder.st_ino) ? 'y' : 'n';
                if (write(report[1], &inherited, 1) == 1) pause();
                _exit(0);
            }
            close(report[1]);
            char inherited = 'n';
            if (pid < 0 || read(report[0], &inherited, 1) != 1) inherited = 'n';
            close(report[0]);
            if (pid < 0) return;
            if (inherited == 'y') {
                holder = pid;
            } else {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    });
    forker.join();
    stop = true;
    updater.join();
    ASSERT_GT(holder, 0) << "no fork landed inside an update";
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{holder};

    HeldLock another_writer(store_, LOCK_EX);
    EXPECT_TRUE(another_writer.held()) << "the forked child still holds the store lock";
    another_writer.release();
    EXPECT_EQ(sched_xml_update_value(task_.c_str(), "status", "6", nullptr), 0)
        << std::strerror(errno);
}

// The same for a thread that waits: a child forked meanwhile does not keep
// the writers' lock file, which would make every reader stand back.
TEST_F(StoreLockTurns, ChildForkedWhileAWriterWaitsKeepsNoTurn) {
    let_a_writer_wait();
    const std::string writers_file = lock_file(TASKROVER_WRITERS_WAITING_LOCK);
    HeldLock reader_inside(store_, LOCK_SH);
    ASSERT_TRUE(reader_inside.held());
    int updated = -1;
    std::thread writer(
        [&] { updated = sched_xml_update_value(task_.c_str(), "status", "6", nullptr); });
    bool waiting = false;
    for (int waited = 0; waited < 60000 && !waiting; ++waited) {
        waiting = held_by_someone(writers_file);
        if (!waiting) usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the writer never waited; the test shows little";
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{child};
    reader_inside.release();
    writer.join();
    EXPECT_EQ(updated, 0);
    EXPECT_FALSE(held_by_someone(writers_file)) << "the forked child keeps the writers' turn";
}

}  // namespace
