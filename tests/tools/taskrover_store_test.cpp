// SPDX-License-Identifier: MIT
// The taskrover tool against a store that other processes change while it
// works, and the truth of what it reports: the file it names is the file it
// checks and deletes, names change under the add lock, a failure is never
// reported as a name in use, and stop and remove tell apart what reached the
// task file and what reached the scheduler.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fifo_reader.h"
#include "fixtures.h"
#include "taskrover.h"
#include "tool_process.h"

namespace {

using namespace tr_test;

const std::string kDisk = "/mnt/HD_a4";

// A descriptor closed when the test is done with it.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// The store lock as other programs take it: a flock on the folder itself.
int store_lock(int operation) {
    int fd = open(kStore.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(flock(fd, operation), 0) << std::strerror(errno);
    return fd;
}

// The tool's add lock held by another adder, a process of its own (so that
// no descriptor of it passes to the tools this test starts), until release().
class AddLockHolder {
public:
    AddLockHolder() {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) std::abort();
        const std::string path = kStore + ".taskrover-add.lock";
        EXPECT_TRUE(holder_.start([&] {
            close(ready[0]);
            close(release_[1]);
            int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "h", 1) != 1) return 1;
            char byte;
            return read(release_[0], &byte, 1) == 0 ? 0 : 1;  // until the test lets go
        }));
        close(ready[1]);
        close(release_[0]);
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the other adder never took the lock";
        close(ready[0]);
    }
    ~AddLockHolder() { release(); }
    AddLockHolder(const AddLockHolder &) = delete;
    AddLockHolder &operator=(const AddLockHolder &) = delete;

    void release() {
        if (release_[1] < 0) return;
        close(release_[1]);
        release_[1] = -1;
        EXPECT_EQ(holder_.wait_all(), std::vector<int>{0});
    }

private:
    int release_[2] = {-1, -1};
    Children holder_;
};

// Whether the process holds a descriptor of a file whose path ends with
// name (it is not collected).
bool holds_open(pid_t pid, const std::string &name) {
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string &fd : list_dir(folder)) {
        char target[PATH_MAX];
        ssize_t n = readlink((folder + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string path(target, size_t(n));
        if (path.size() >= name.size() &&
            path.compare(path.size() - name.size(), name.size(), name) == 0)
            return true;
    }
    return false;
}

bool has_ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits (at most a minute) for the first time the file name in the store is
// closed after a read.
bool wait_for_read_of(int inotify, const std::string &name) {
    for (int i = 0; i < 60 * 1000 / kLittleMs; ++i) {
        struct pollfd ready = {inotify, POLLIN, 0};
        if (poll(&ready, 1, kLittleMs) <= 0) continue;
        alignas(struct inotify_event) char buf[4096];
        ssize_t n = read(inotify, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buf + at);
            if (event->len > 0 && name == event->name) return true;
            at += ssize_t(sizeof *event + event->len);
        }
    }
    return false;
}

// A file system mounted over a folder for one test, unmounted however the
// test ends.
struct Mounted {
    std::string at;
    ~Mounted() {
        if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
    }
};

// Fills the file system of folder until a write or a creation fails.
void fill(const std::string &folder, bool inodes) {
    for (int i = 0;; ++i) {
        std::string path = folder + "/filler" + std::to_string(i);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
            return;
        }
        std::string block(inodes ? 0 : 4096, 'f');
        ssize_t n = 1;
        while (!block.empty() && (n = write(fd, block.data(), block.size())) > 0) {
        }
        close(fd);
        if (n < 0) {
            ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
            return;
        }
    }
}

// What another program that writes task files does, as the header tells it
// to: under the exclusive store lock (waiting for it), read the file and
// replace it with its new content. False when the file is gone.
bool rewrite_under_lock(const std::string &path) {
    Fd folder(open(kStore.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0 || flock(folder.fd, LOCK_EX) != 0) return false;
    Fd task(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (task.fd < 0) return false;
    std::string content(65536, '\0');
    ssize_t n = read(task.fd, &content[0], content.size());
    if (n <= 0) return false;
    content.resize(size_t(n));
    const std::string temporary = kStore + ".writer.tmp";
    write_file(temporary, content, 0600);
    return rename(temporary.c_str(), path.c_str()) == 0;
}

class ToolAndStore : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        make_disk('a');
    }

    // Writes a task into the store and returns its file name: the name its
    // addat gives, or the name of file_stamp, as another program may write
    // it.
    static std::string put_task(uint64_t addat, const char *login, const char *name, int status = 0,
                                uint64_t file_stamp = 0) {
        mkdir_p(kStore, 0700);
        sched_task_cfg t = sample_task(addat, login, name);
        t.status = status;
        std::strcpy(sched_task_cfg_dir, kStore.c_str());
        EXPECT_EQ(sched_xml_create_task_cfg(t), 0) << std::strerror(errno);
        std::string file = task_file_name(addat);
        if (file_stamp != 0 && file_stamp != addat) {
            EXPECT_EQ(rename((kStore + file).c_str(),
                             (kStore + task_file_name(file_stamp)).c_str()),
                      0);
            file = task_file_name(file_stamp);
        }
        return file;
    }

    static sched_task_cfg load(const std::string &file) {
        return sched_xml_load_task_cfg((kStore + file).c_str());
    }

    // The task names of every task file in the store, once per file.
    static std::multiset<std::string> stored_names() {
        std::multiset<std::string> names;
        for (const auto &f : task_files(kStore)) names.insert(load(f).task_name);
        return names;
    }
};

// ------------------------------------------------------------ the file a task was read from

TEST_F(ToolAndStore, ATaskNamedByItsTaskNameIsTheFileItWasReadFrom) {
    FifoReader daemon;
    // Files whose stamps name other files, as another program may write them.
    std::string nightly = put_task(400, "alice", "nightly", 0, 300);
    std::string weekly = put_task(400, "alice", "weekly");
    std::string backup = put_task(500, "alice", "backup.xml");
    struct Case {
        const char *word;
        std::string file;
        const char *name;
    } cases[] = {
        {"nightly", nightly, "nightly"},
        {"weekly", weekly, "weekly"},
        {"backup.xml", backup, "backup.xml"},  // looks like a file name, and no file has it
        {weekly.c_str(), weekly, "weekly"},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.word);
            Outcome o = run_tool({"start", c.word, "--login", "alice"});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, "sent start for " + c.file + " (" + c.name + ")\n");
            std::vector<Frame> sent = split_frames(daemon.drain());
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].payload, kStore + c.file);
        }();
    // And what a command changes is that file.
    Outcome stopped = run_tool({"stop", "nightly", "--login", "alice"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(load(nightly).status, TASKROVER_STATUS_STOPPED);
    EXPECT_EQ(load(weekly).status, 0);
}

TEST_F(ToolAndStore, PruneDeletesTheFileItCheckedWhateverItsStampNames) {
    // Alice's removed task lies in a file whose stamp names Bob's.
    std::string alices = put_task(200, "alice", "old", TASKROVER_STATUS_REMOVED, 100);
    std::string bobs = put_task(200, "bob", "films", TASKROVER_STATUS_REMOVED);
    Outcome o = run_tool({"prune", "--login", "alice"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "deleted " + alices + " (old, alice)\ndeleted 1 removed task\n");
    EXPECT_FALSE(exists(kStore + alices));
    EXPECT_TRUE(exists(kStore + bobs));
}

// ------------------------------------------------------------ prune and the store lock

TEST_F(ToolAndStore, PruneLeavesATaskThatChangedAfterItsListing) {
    // What another writer puts in place of a removed task of Alice's while
    // prune lists: prune --login alice deletes neither.
    struct Case {
        const char *what;
        const char *login;
        int status;
    } cases[] = {{"restored", "alice", 0}, {"now Bob's", "bob", TASKROVER_STATUS_REMOVED}};
    uint64_t stamp = 100;
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            std::string file = put_task(++stamp, "alice", "old", TASKROVER_STATUS_REMOVED);
            // The new content is made beside the store and renamed in, as a
            // writer replaces a task file.
            const std::string stage = kDisk + "/stage/";
            mkdir_p(stage, 0700);
            sched_task_cfg changed = sample_task(stamp, c.login, "old");
            changed.status = c.status;
            std::strcpy(sched_task_cfg_dir, stage.c_str());
            ASSERT_EQ(sched_xml_create_task_cfg(changed), 0);

            Fd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
            ASSERT_GE(inotify_add_watch(watch.fd, kStore.c_str(), IN_CLOSE_NOWRITE), 0);
            // A reader holds the store: prune can list, but not delete.
            auto reader = std::make_unique<Fd>(store_lock(LOCK_SH));
            ToolRun prune({"prune", "--login", "alice"});
            ASSERT_TRUE(wait_for_read_of(watch.fd, file)) << "prune never read " << file;
            ASSERT_EQ(rename((stage + file).c_str(), (kStore + file).c_str()), 0);
            reader.reset();
            Outcome o = prune.finish();
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, "deleted 0 removed tasks\n");
            ASSERT_TRUE(exists(kStore + file));
            EXPECT_STREQ(load(file).login_id, c.login);
            EXPECT_EQ(load(file).status, c.status);
        }();
}

TEST_F(ToolAndStore, ATaskPruneDeletedStaysDeletedWhileAWriterUpdatesIt) {
    // Another program rewrites a removed task again and again while prune
    // runs: a copy read before the delete must not be renamed back in after
    // it.
    const int kRounds = scaled(30, 5);
    int came_back = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string file =
            put_task(1000 + uint64_t(round), "alice", "old", TASKROVER_STATUS_REMOVED);
        const std::string path = kStore + file;
        int stop[2], started[2];
        ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
        Children writer;
        ASSERT_TRUE(writer.start([&] {
            close(stop[1]);
            close(started[0]);
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            bool updated = false;
            for (int i = 0;; ++i) {
                char byte;
                if (read(stop[0], &byte, 1) == 0) return 0;  // the parent is done
                if (rewrite_under_lock(path) && !updated) {
                    updated = true;
                    if (write(started[1], "s", 1) != 1) return 1;
                }
                usleep(200);  // a gap in which others may take the lock
            }
        }));
        close(stop[0]);
        close(started[1]);
        char byte;
        ASSERT_EQ(read(started[0], &byte, 1), 1) << "the writer never updated " << file;
        close(started[0]);
        Outcome o = run_tool({"prune", "--login", "alice"});
        close(stop[1]);
        EXPECT_EQ(writer.wait_all(), std::vector<int>{0});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "deleted " + file + " (old, alice)\ndeleted 1 removed task\n");
        if (exists(path)) {
            ++came_back;
            unlink(path.c_str());
        }
    }
    EXPECT_EQ(came_back, 0) << "of " << kRounds << " tasks prune said it deleted";
}

// ------------------------------------------------------------ names change under the add lock

TEST_F(ToolAndStore, ARenameWaitsForTheAddLockAndChecksTheNameAgain) {
    FifoReader daemon;
    std::string file = put_task(100, "alice", "a");
    AddLockHolder adder;  // another adder, in the middle of its add
    ToolRun renew({"renew", file, "--login", "alice", "--name", "x"});
    for (int i = 0; i < 60 * 1000 / kLittleMs; ++i) {
        if (has_ended(renew.pid()) || holds_open(renew.pid(), ".taskrover-add.lock")) break;
        sleep_a_little();
    }
    EXPECT_FALSE(has_ended(renew.pid())) << "the rename did not wait for the add lock";
    put_task(200, "bob", "x");  // the other adder's task
    adder.release();
    Outcome o = renew.finish();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "taskrover: task name x is in use by another user's task (task names are unique "
              "across all users)\n");
    EXPECT_STREQ(load(file).task_name, "a");
    EXPECT_EQ(stored_names().count("x"), 1u);
}

TEST_F(ToolAndStore, ConcurrentRenamesAndAddsGiveANameToOneTaskOnly) {
    FifoReader daemon;
    struct Case {
        const char *what;
        bool against_add;
    } cases[] = {{"renew against renew", false}, {"renew against add", true}};
    const int kRounds = scaled(15, 3);
    uint64_t stamp = 1000;
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            for (int round = 0; round < kRounds; ++round) {
                const std::string name = std::string(c.what) + " " + std::to_string(round);
                std::string first = put_task(++stamp, "alice", "first");
                std::string second = put_task(++stamp, "alice", "second");
                std::vector<std::string> other =
                    c.against_add
                        ? std::vector<std::string>{"add",          "--login", "alice",
                                                   "--name",       name,      "--src",
                                                   "/mnt/HD_a4/f", "--dst",   "/mnt/HD_a4/dl"}
                        : std::vector<std::string>{"renew", second,   "--login",
                                                   "alice", "--name", name};
                ToolRun one({"renew", first, "--login", "alice", "--name", name});
                ToolRun two(other);
                Outcome a = one.finish(), b = two.finish();
                daemon.drain();
                EXPECT_EQ((a.status == 0) + (b.status == 0), 1) << a.err << b.err;
                EXPECT_EQ(stored_names().count(name), 1u) << "round " << round;
                // The next round starts from a store of its own.
                for (const auto &f : task_files(kStore)) unlink((kStore + f).c_str());
            }
        }();
}

// ------------------------------------------------------------ the add lock itself

TEST_F(ToolAndStore, TheAddLockIsNeverFollowedAsALink) {
    FifoReader daemon;
    std::string file = put_task(100, "alice", "a");
    const std::string target = kDisk + "/planted";
    ASSERT_EQ(symlink(target.c_str(), (kStore + ".taskrover-add.lock").c_str()), 0);
    struct Case {
        const char *what;
        std::vector<std::string> args;
    } cases[] = {
        {"add", {"add", "--login", "alice", "--name", "n", "--src", "/x", "--dst", "/y"}},
        {"renew", {"renew", file, "--login", "alice", "--name", "n"}},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            Outcome o = run_tool(c.args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "taskrover: cannot open the add lock " + kStore +
                                 ".taskrover-add.lock: " + std::strerror(ELOOP) + "\n");
            EXPECT_FALSE(exists(target));
        }();
    EXPECT_EQ(stored_names(), std::multiset<std::string>{"a"});
}

TEST_F(ToolAndStore, AnAddLockMadeByAnotherUserServesEveryUser) {
    TR_NEEDS_OTHER_USERS();
    if (under_valgrind())
        GTEST_SKIP() << "the tool runs as another user here, which valgrind cannot follow; "
                        "this runs natively and under ASan";
    constexpr uid_t kMaker = 1234, kUser = 1235;
    FifoReader daemon;
    ASSERT_EQ(chmod(kPipePath, 0666), 0);
    mkdir_p(kStore, 0700);
    ASSERT_EQ(chmod(kStore.c_str(), 0777), 0);  // a store every user may write
    const std::string lock = kStore + ".taskrover-add.lock";
    write_file(lock, "", 0644);
    ASSERT_EQ(chown(lock.c_str(), kMaker, kMaker), 0);
    Outcome added =
        ToolRun({"add", "--login", "carol", "--name", "n", "--src", "/x", "--dst", "/y"}, {}, -1,
                kUser)
            .finish();
    ASSERT_EQ(added.status, 0) << added.err;
    std::string file = lines_of(added.out).at(0);
    Outcome renewed =
        ToolRun({"renew", file, "--login", "carol", "--name", "m"}, {}, -1, kUser).finish();
    EXPECT_EQ(renewed.status, 0) << renewed.err;
    EXPECT_STREQ(load(file).task_name, "m");
    EXPECT_EQ(split_frames(daemon.drain()).size(), 2u);
}

// ------------------------------------------------------------ only a name in use is in use

TEST_F(ToolAndStore, AToolOutOfDescriptorsNeverCallsAFreeNameTaken) {
    if (under_valgrind() || under_address_sanitizer())
        GTEST_SKIP() << "valgrind and the sanitizers' runtime need descriptors of their own "
                        "below the tool's limit; this runs natively";
    FifoReader daemon;
    put_task(100, "alice", "one");
    put_task(200, "bob", "two");
    int out_of_descriptors = 0;
    for (int limit = 3; limit <= 12; ++limit)
        [&] {
            SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
            const std::string name = "free " + std::to_string(limit);
            for (const auto &args :
                 std::vector<std::vector<std::string>>{{"check-name", name},
                                                       {"add", "--login", "alice", "--name", name,
                                                        "--src", "/x", "--dst", "/y"}}) {
                Outcome o = ToolRun(args, {}, -1, 0, limit).finish();
                for (const char *taken : {" is in use by ", " is held by "})
                    EXPECT_EQ(o.err.find(taken), std::string::npos) << args[0] << ": " << o.err;
                if (o.err.find(std::strerror(EMFILE)) != std::string::npos) ++out_of_descriptors;
            }
            daemon.drain();
        }();
    EXPECT_GT(out_of_descriptors, 0) << "no limit made the name check run out of descriptors";
}

// ------------------------------------------------------------ stop and remove tell what happened

struct Control {
    const char *command;
    int code;
    int status;
    const char *marked;
};
const Control kControls[] = {{"stop", TASKROVER_CMD_STOP, TASKROVER_STATUS_STOPPED, "stopped"},
                             {"remove", TASKROVER_CMD_REMOVE, TASKROVER_STATUS_REMOVED, "removed"}};

TEST_F(ToolAndStore, StopAndRemoveSayWhenTheSchedulerWasToldButTheFileKeptItsStatus) {
    // Each row makes the library's write of the status fail on a store of
    // its own; the command still goes out.
    struct Case {
        const char *what;
        std::function<void(Mounted &)> mount;  // before the task is written
        std::function<void(Mounted &)> spoil;  // after
    } cases[] = {
        {"the store lock held", [](Mounted &) {}, [](Mounted &) {}},
        {"a read-only disk", [](Mounted &) {},
         [](Mounted &m) {
             ASSERT_EQ(mount(kStore.c_str(), kStore.c_str(), nullptr, MS_BIND, nullptr), 0);
             m.at = kStore;
             ASSERT_EQ(mount(nullptr, kStore.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr),
                       0);
         }},
        {"a full disk",
         [](Mounted &m) {
             ASSERT_EQ(mount("tmpfs", kDisk.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0);
             m.at = kDisk;
         },
         [](Mounted &) { fill(kDisk, false); }},
        {"no inodes left",
         [](Mounted &m) {
             ASSERT_EQ(mount("tmpfs", kDisk.c_str(), "tmpfs", 0, "nr_inodes=16,mode=0755"), 0);
             m.at = kDisk;
         },
         [](Mounted &) { fill(kDisk, true); }},
    };
    FifoReader daemon;
    uint64_t stamp = 100;
    for (const Case &c : cases)
        for (const Control &k : kControls)
            [&] {
                SCOPED_TRACE(std::string(c.what) + ", " + k.command);
                Mounted mounted;
                c.mount(mounted);
                mkdir_p(kDisk + "/.systemfile", 0755);
                std::string file = put_task(++stamp, "alice", "nightly");
                c.spoil(mounted);
                std::unique_ptr<Fd> writer;
                if (std::string(c.what) == "the store lock held")
                    writer = std::make_unique<Fd>(store_lock(LOCK_EX));
                Outcome o = run_tool({k.command, file, "--login", "alice"});
                writer.reset();
                EXPECT_EQ(o.status, 5) << o.err;
                EXPECT_EQ(o.err, std::string("taskrover: the scheduler was told to ") + k.command +
                                     " " + file + ", but the task file still says status 0\n");
                EXPECT_EQ(o.out, "");
                std::vector<Frame> sent = split_frames(daemon.drain());
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].code, k.code);
                EXPECT_EQ(sent[0].payload, kStore + file);
                EXPECT_EQ(load(file).status, 0);
            }();
}

TEST_F(ToolAndStore, StopAndRemoveSayWhenTheFileWasMarkedButNoSchedulerWasTold) {
    // The pipe is there, and nobody reads it.
    mkdir_p(TASKROVER_SCRATCH_FOLDER, 0755);
    ASSERT_EQ(mkfifo(kPipe.c_str(), 0600), 0);
    uint64_t stamp = 100;
    for (const Control &k : kControls)
        [&] {
            SCOPED_TRACE(k.command);
            std::string file = put_task(++stamp, "alice", "nightly");
            Outcome o = run_tool({k.command, file, "--login", "alice"});
            EXPECT_EQ(o.status, 6) << o.err;
            EXPECT_EQ(o.err, std::string("taskrover: marked ") + k.marked + " in " + file +
                                 "; no scheduler was reading " + kPipe + ", so it was not told\n");
            EXPECT_EQ(load(file).status, k.status);
        }();
}

TEST_F(ToolAndStore, StopAndRemoveOutOfDescriptorsSayWhatReachedTheFileAndTheScheduler) {
    if (under_valgrind() || under_address_sanitizer())
        GTEST_SKIP() << "valgrind and the sanitizers' runtime need descriptors of their own "
                        "below the tool's limit; this runs natively";
    FifoReader daemon;
    std::string file = put_task(100, "alice", "nightly");
    int told_only = 0;
    for (const Control &k : kControls)
        for (int limit = 3; limit <= 12; ++limit)
            [&] {
                SCOPED_TRACE(std::string(k.command) + " with RLIMIT_NOFILE " +
                             std::to_string(limit));
                put_task(100, "alice", "nightly");  // status 0 again
                Outcome o =
                    ToolRun({k.command, file, "--login", "alice"}, {}, -1, 0, limit).finish();
                size_t sent = split_frames(daemon.drain()).size();
                bool marked = load(file).status == k.status;
                // Whatever the limit, the exit status says what happened.
                switch (o.status) {
                case 0: EXPECT_TRUE(sent == 1 && marked) << sent << " sent"; break;
                case 5:
                    EXPECT_TRUE(sent == 1 && !marked) << sent << " sent";
                    ++told_only;
                    break;
                case 6: EXPECT_TRUE(sent == 0 && marked) << sent << " sent"; break;
                default: EXPECT_TRUE(sent == 0 && !marked) << o.status << ": " << o.err; break;
                }
            }();
    EXPECT_GT(told_only, 0) << "no limit let the command out while the status write failed";
}

}  // namespace
