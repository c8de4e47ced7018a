// SPDX-License-Identifier: MIT
// sched_test_download end to end: the call returns while a child runs the
// test that fits the source, and the verdict appears in the result file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cifs_stand_in.h"
#include "fixtures.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using tr_test::exists;

const char *const kResultPrefix = TASKROVER_RESULT_PREFIX;

bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Waits (two minutes at most, far longer than any test child takes) for the
// one test child and checks that it ended with status 0.
void reap_test_child() {
    int status = 0;
    pid_t pid = 0;
    for (int waited_ms = 0; waited_ms < 120 * 1000; waited_ms += 10) {
        pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0 || (pid < 0 && errno != EINTR)) break;
        usleep(10 * 1000);
    }
    ASSERT_NE(pid, 0) << "the test child did not end within two minutes";
    ASSERT_GT(pid, 0) << "no child was started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(no_child_left());
}

test_result run_test(const char *id, const char *source, int dl_type, const char *user = nullptr,
                     const char *password = nullptr, const char *charset = nullptr) {
    EXPECT_EQ(sched_test_download(id, source, dl_type, user, password, charset), 0);
    reap_test_child();
    test_result verdict{-2, -2};
    EXPECT_EQ(get_test_result(id, &verdict), 0) << "no verdict for " << source;
    return verdict;
}

class DispatcherTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        cifs_stand_in::reset();
        // Local sources relative to a folder of the test's own, for the
        // names that begin like a URL.
        tr_test::mkdir_p("/tmp/work");
        ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
        ASSERT_EQ(chdir("/tmp/work"), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(saved_cwd_), 0); }

private:
    char saved_cwd_[4096];
};

// The caller's memory is not copied for a test: the child shares it until it
// executes the helper, as posix_spawn's child does. After a fork, each page
// the caller writes would be write-protected and every first write a fault:
// a large caller would pay for its size on every test.
TEST_F(DispatcherTest, CallersMemoryIsNotCopiedForATest) {
    // Both make every child a copy of its parent.
    if (tr_test::under_valgrind() || std::getenv("TASKROVER_EMULATOR"))
        GTEST_SKIP() << "valgrind and qemu make every new process a copy";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 4096;
    void *mapped =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char *memory = static_cast<char *>(mapped);
    // Pages of their own, not huge pages that a copy would fault in a few at
    // a time.
    madvise(memory, pages * page, MADV_NOHUGEPAGE);
    std::memset(memory, 1, pages * page);
    tr_test::write_file("/tmp/work/file.bin", "data");

    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    test_result verdict = run_test("memory", "/tmp/work/file.bin", 0);
    for (size_t i = 0; i < pages; ++i) memory[i * page] = 2;
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    munmap(mapped, pages * page);

    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.size, 4);
    // The test itself takes a few faults of its own.
    EXPECT_LT(after.ru_minflt - before.ru_minflt, static_cast<long>(pages / 4));
}

TEST_F(DispatcherTest, LocalPathVerdicts) {
    tr_test::write_file("/tmp/work/file.bin", std::string(4096, 'x'));
    tr_test::write_file("/tmp/work/empty", "");
    const long long large = 5LL << 30;  // sparse, past any 32-bit offset
    int fd = open("/tmp/work/large", O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate64(fd, large), 0);
    close(fd);
    tr_test::mkdir_p("/tmp/work/folder");
    symlink("file.bin", "/tmp/work/link-to-file");
    symlink("folder", "/tmp/work/link-to-folder");
    symlink("nothing", "/tmp/work/dangling");
    mkfifo("/tmp/work/fifo", 0644);
    struct Case {
        const char *source;
        int dl_type;
        int result;
        long long size;
    };
    const Case cases[] = {
        {"/tmp/work/file.bin", 0, 0, 4096},
        {"file.bin", 0, 0, 4096},
        {"/tmp/work/empty", 0, 0, 0},
        {"/tmp/work/link-to-file", 0, 0, 4096},
        {"/tmp/work/large", 0, 0, large},
        {"/tmp/work/folder", 1, 0, -1},
        {"/tmp/work/folder/", 1, 0, -1},
        {"/tmp/work/link-to-folder", 1, 0, -1},
        {"/tmp/work/folder", 0, -1, -1},
        {"/tmp/work/file.bin", 1, -1, -1},
        {"/tmp/work/file.bin", 2, -1, -1},
        {"/tmp/work/missing", 0, -1, -1},
        {"/tmp/work/dangling", 0, -1, -1},
        {"/tmp/work/fifo", 0, -1, -1},
        {"", 0, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + std::to_string(c.dl_type));
        test_result verdict = run_test("local", c.source, c.dl_type);
        EXPECT_EQ(verdict.result, c.result);
        EXPECT_EQ(verdict.size, c.size);
        EXPECT_EQ(remove_result("local"), 0);
    }
    unlink("/tmp/work/large");  // the sandbox's clean-up may not, on 32 bits
}

TEST_F(DispatcherTest, RoutesByHowTheSourceBegins) {
    tr_test::ScriptedTools tools;
    tools.add_recording("wget", "");
    // Local entries named like the sources below, to show which were looked
    // at as local paths.
    tr_test::mkdir_p("/tmp/work/HTTP:");
    tr_test::write_file("/tmp/work/HTTP:/file", "abc");
    tr_test::mkdir_p("/tmp/work/ftpdir");
    tr_test::write_file("/tmp/work/ftpdir/file", "abc");
    tr_test::mkdir_p("/tmp/work/Ftp");
    tr_test::write_file("/tmp/work/Ftp/file", "abcd");

    // SMB sources reach the CIFS stand-in only through the helper that the
    // white-box programs start: test_child_internal_test.cpp.
    struct Route {
        const char *source;
        const char *wget_mode;  // "http", "ftp" or "" for no wget run
        int result;
        long long size;
    };
    const Route routes[] = {
        {"https://127.0.0.1/file", "http", -1, -1},
        {"http://127.0.0.1/file", "http", -1, -1},
        {"HTTP://file", "", 0, 3},
        {"ftp://127.0.0.1/file", "ftp", -1, -1},
        {"ftpdir/file", "ftp", -1, -1},
        {"Ftp/file", "", 0, 4},
    };
    for (const Route &r : routes) {
        SCOPED_TRACE(r.source);
        tools.forget_runs("wget");
        test_result verdict = run_test("route", r.source, 0, "bob", "pw");
        EXPECT_EQ(verdict.result, r.result);
        EXPECT_EQ(verdict.size, r.size);
        std::vector<std::string> args = tools.recorded_args("wget");
        bool ran = !args.empty();
        bool active_ftp = false, source_given = false;
        for (const std::string &a : args) {
            active_ftp = active_ftp || a == "--no-passive-ftp";
            source_given = source_given || a == r.source;
        }
        EXPECT_EQ(ran, *r.wget_mode != '\0');
        if (ran) {
            EXPECT_TRUE(source_given);
            EXPECT_EQ(active_ftp, std::string(r.wget_mode) == "ftp");
        }
    }
}

TEST_F(DispatcherTest, RefusedIdsStartNothing) {
    const char *ids[] = {nullptr, "a/b", "/abs", "../x"};
    for (const char *id : ids) {
        EXPECT_EQ(sched_test_download(id, "/tmp/work", 1, nullptr, nullptr, nullptr), -1);
        EXPECT_TRUE(no_child_left());
        EXPECT_FALSE(exists(TASKROVER_SCRATCH_FOLDER));
    }
    EXPECT_EQ(sched_test_download("ok", nullptr, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(no_child_left());
}

// A scratch folder that cannot be used would never receive the verdict, and
// the caller would poll for it for ever: the call fails and starts nothing.
TEST_F(DispatcherTest, UnusableScratchFolderStartsNothing) {
    tr_test::mkdir_p("/tmp/elsewhere", 0755);
    struct Case {
        const char *what;
        std::function<void()> plant;
        int expected;
    };
    const Case cases[] = {
        {"a plain file", [] { tr_test::write_file(TASKROVER_SCRATCH_FOLDER, ""); }, -1},
        {"a link to a folder",
         [] { ASSERT_EQ(symlink("/tmp/elsewhere", TASKROVER_SCRATCH_FOLDER), 0); }, -1},
        {"another user's folder",
         [] {
             tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER, 0755);
             ASSERT_EQ(chown(TASKROVER_SCRATCH_FOLDER, 1234, 1234), 0);
         },
         -1},
        {"another user's sticky folder",
         [] {
             tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
             ASSERT_EQ(chown(TASKROVER_SCRATCH_FOLDER, 1234, 1234), 0);
             ASSERT_EQ(chmod(TASKROVER_SCRATCH_FOLDER, 01777), 0);
         },
         -1},
        {"writable by everyone",
         [] {
             tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
             ASSERT_EQ(chmod(TASKROVER_SCRATCH_FOLDER, 0777), 0);
         },
         -1},
        {"writable by its group",
         [] {
             tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
             ASSERT_EQ(chmod(TASKROVER_SCRATCH_FOLDER, 0775), 0);
         },
         -1},
        {"root's, writable by everyone and sticky",
         [] {
             tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
             ASSERT_EQ(chmod(TASKROVER_SCRATCH_FOLDER, 01777), 0);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(TASKROVER_SCRATCH_FOLDER);
        rmdir(TASKROVER_SCRATCH_FOLDER);
        c.plant();
        int started = sched_test_download("bad", "/tmp/work", 1, nullptr, nullptr, nullptr);
        EXPECT_EQ(started, c.expected);
        if (started == 0) reap_test_child();
        EXPECT_TRUE(no_child_left());
        EXPECT_TRUE(tr_test::list_dir("/tmp/elsewhere").empty());
        if (c.expected != 0) {
            EXPECT_FALSE(exists(std::string(kResultPrefix) + "bad"));
        }
    }
}

// Where no verdict could ever appear, or only a wrong one, a caller polling
// for it would wait for ever or be misled: the call fails with a reason and
// starts nothing. Names of the library's own are at most 255 characters.
TEST_F(DispatcherTest, NothingStartsWhereNoVerdictCouldAppear) {
    TR_NEEDS_OTHER_USERS();
    const std::string scratch = TASKROVER_SCRATCH_FOLDER;
    auto as_other_user = [](const std::function<int()> &body) {
        ASSERT_EQ(tr_test::run_in_child([&] { return tr_test::become_other_user() ? body() : 1; }),
                  0);
    };
    const std::string longest_result_id(255 - (sizeof "sched_result_" - 1), 'r');
    const std::string longest_smb_id(255 - (sizeof "sched_test_mp_" - 1), 'm');
    struct Case {
        const char *what;
        std::string id;
        const char *source;
        std::function<void()> plant;
        int error;  // 0: the test starts
    };
    const Case cases[] = {
        {"another user's file at the result name", "job", "/tmp/work",
         [&] {
             as_other_user([] {
                 tr_test::write_file(TASKROVER_RESULT_PREFIX "job", "0999");
                 return 0;
             });
         },
         EEXIST},
        {"a link at the result name", "job", "/tmp/work",
         [] { ASSERT_EQ(symlink("/tmp/work", TASKROVER_RESULT_PREFIX "job"), 0); }, EEXIST},
        {"a folder at the result name", "job", "/tmp/work",
         [] { tr_test::mkdir_p(TASKROVER_RESULT_PREFIX "job"); }, EEXIST},
        {"the caller's own earlier verdict", "job", "/tmp/work",
         [] {
             ASSERT_EQ(set_test_result("job", test_result{0, 1}), 0);
         },
         0},
        {"the longest id", longest_result_id, "/tmp/work", [] {}, 0},
        {"a result name too long", longest_result_id + "r", "/tmp/work", [] {}, ENAMETOOLONG},
        {"an id past the longest result path", std::string(484, 'r'), "/tmp/work", [] {},
         ENAMETOOLONG},
        {"another user's folder at the mount point", "smb", "//10.0.0.5/music",
         [&] { as_other_user([] { return mkdir(TASKROVER_MOUNT_POINT_PREFIX "smb", 0700); }); },
         EEXIST},
        {"a link at the mount point", "smb", "//10.0.0.5/music",
         [] { ASSERT_EQ(symlink("/mnt", TASKROVER_MOUNT_POINT_PREFIX "smb"), 0); }, EEXIST},
        {"the longest id for an SMB source", longest_smb_id, "//10.0.0.5/music", [] {}, 0},
        {"a mount point name too long", longest_smb_id + "m", "//10.0.0.5/music", [] {},
         ENAMETOOLONG},
        {"the same id for a local source", longest_smb_id + "m", "/tmp/work", [] {}, 0},
    };
    for (const Case &c : cases)
        [&] {
            SCOPED_TRACE(c.what);
            tr_test::clear_tree(scratch);
            tr_test::mkdir_p(scratch);
            ASSERT_EQ(chmod(scratch.c_str(), 01777), 0);
            c.plant();
            const std::vector<std::string> before = tr_test::list_dir(scratch);
            errno = 0;
            int started = sched_test_download(c.id.c_str(), c.source, 1, "bob", "pw", nullptr);
            int error = errno;
            if (c.error == 0) {
                EXPECT_EQ(started, 0);
                if (started == 0) reap_test_child();
                test_result verdict{-2, -2};
                EXPECT_EQ(get_test_result(c.id.c_str(), &verdict), 0);
                return;
            }
            EXPECT_EQ(started, -1);
            EXPECT_EQ(error, c.error) << std::strerror(error);
            EXPECT_TRUE(no_child_left());
            EXPECT_EQ(tr_test::list_dir(scratch), before);
        }();

    // Root's folder that only root may write: no verdict of another user's
    // could be written there.
    tr_test::clear_tree(scratch);
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    as_other_user([] {
        errno = 0;
        if (sched_test_download("job", "/tmp/work", 1, nullptr, nullptr, nullptr) != -1) return 2;
        if (errno != EACCES) return 3;
        return no_child_left() ? 0 : 4;
    });
}

// In a sticky scratch folder another user may make a free result name
// first: racing a caller that removes its old verdict, starts a test of a
// missing file and polls, she plants a verdict of her own, or a link to a
// private file of the caller's that holds one. Neither is ever read as the
// verdict; a name she holds when the call is made is refused (EEXIST).
TEST_F(DispatcherTest, ResultNamePlantedByAnotherUserIsNoVerdict) {
    TR_NEEDS_OTHER_USERS();
    tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
    ASSERT_EQ(chmod(TASKROVER_SCRATCH_FOLDER, 01777), 0);
    tr_test::mkdir_p("/tmp/private", 0700);
    tr_test::write_file("/tmp/private/verdict", "04096", 0600);
    const std::string name = std::string(kResultPrefix) + "job";
    struct Plant {
        const char *what;
        std::function<void()> once;  // one attempt, as the other user
    };
    const Plant plants[] = {
        {"her own file",
         [&] {
             int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
             if (fd < 0) return;
             if (write(fd, "0999", 4) != 4) _exit(2);
             close(fd);
         }},
        {"a link to the caller's private file",
         [&] { symlink("/tmp/private/verdict", name.c_str()); }},
    };
    const int rounds = tr_test::scaled(100, 10);
    for (const Plant &plant : plants) {
        SCOPED_TRACE(plant.what);
        int status = -1;
        {
            tr_test::Children she;
            ASSERT_TRUE(she.start([&] {
                if (!tr_test::become_other_user()) return 1;
                for (;;) plant.once();
            }));
            // The caller runs in a child of its own, so that the tests it starts
            // are the only children it waits for.
            status = tr_test::run_in_child([&] {
                int wrong = 0;
                for (int i = 0; i < rounds; ++i) {
                    remove_result("job");
                    errno = 0;
                    if (sched_test_download("job", "/no/such/file", 0, nullptr, nullptr, nullptr) !=
                        0) {
                        if (errno != EEXIST) return 2;
                        continue;
                    }
                    // Polls as a caller does, until the test child has ended.
                    for (bool ended = false;;) {
                        test_result verdict{-2, -2};
                        if (get_test_result("job", &verdict) == 0) {
                            if (verdict.result != -1 || verdict.size != -1) ++wrong;
                            break;
                        }
                        if (ended) break;
                        pid_t pid = waitpid(-1, nullptr, WNOHANG);
                        ended = pid < 0 && errno == ECHILD;
                    }
                    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
                    }
                }
                return wrong > 0 ? 1 : 0;
            });
        }  // she is stopped here
        EXPECT_EQ(status, 0) << "1: a verdict read that the test did not give; 2: refused, "
                                "but not as a taken name";
        unlink(name.c_str());
    }
    EXPECT_EQ(tr_test::read_file("/tmp/private/verdict"), "04096");
}

// A wget that lists the descriptors of the test child (its parent: the
// helper waits for wget itself) and its own, and then waits until the test
// lets it go.
const char *const kWaitingWget =
    "list() { ls -l /proc/$1/fd | sed -n 's/.* \\([0-9][0-9]*\\) -> \\(.*\\)/\\1 \\2/p'; }\n"
    "list $PPID > /tmp/scripted-tools/child-fds\n"
    "list $$ > /tmp/scripted-tools/wget-fds\n"
    "touch /tmp/scripted-tools/started\n"
    "while [ ! -e /tmp/scripted-tools/release ]; do sleep 0.02; done\n";

TEST_F(DispatcherTest, ReturnsAtOnceAndTheChildHoldsNoCallersDescriptor) {
    tr_test::ScriptedTools tools;
    tools.add("wget", kWaitingWget);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // inheritable, as a CGI caller's output would be
    struct stat pipe_status;
    ASSERT_EQ(fstat(fds[1], &pipe_status), 0);
    const std::string pipe_name = "pipe:[" + std::to_string(pipe_status.st_ino) + "]";

    ASSERT_EQ(sched_test_download("slow", "http://127.0.0.1/file", 0, nullptr, nullptr, nullptr),
              0);
    // However this test ends, the waiting wget is let go.
    struct Release {
        ~Release() {
            if (!exists("/tmp/scripted-tools/release"))
                tr_test::write_file("/tmp/scripted-tools/release", "");
        }
    } release;
    // The call has returned while wget cannot have finished.
    close(fds[1]);
    pollfd reader{fds[0], POLLIN, 0};
    // The read end sees the end of input while the test is still running;
    // the bound only keeps a broken build from hanging here.
    ASSERT_EQ(poll(&reader, 1, 60000), 1) << "the child holds the pipe";
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);
    close(fds[0]);
    EXPECT_FALSE(exists("/tmp/scripted-tools/release"));
    EXPECT_FALSE(exists(std::string(kResultPrefix) + "slow"));

    for (int i = 0; i < 6000 && !exists("/tmp/scripted-tools/started"); ++i) usleep(10000);
    ASSERT_TRUE(exists("/tmp/scripted-tools/started")) << "wget was never run";
    std::string fds_text = tr_test::read_file("/tmp/scripted-tools/child-fds");
    for (const char *line : {"0 /dev/null\n", "1 /dev/null\n", "2 /dev/null\n"})
        EXPECT_NE(fds_text.find(line), std::string::npos) << fds_text;
    EXPECT_EQ(fds_text.find(pipe_name), std::string::npos) << fds_text;
    std::string wget_fds = tr_test::read_file("/tmp/scripted-tools/wget-fds");
    EXPECT_EQ(wget_fds.find(pipe_name), std::string::npos) << wget_fds;

    tr_test::write_file("/tmp/scripted-tools/release", "");
    reap_test_child();
    test_result verdict{-2, -2};
    EXPECT_EQ(get_test_result("slow", &verdict), 0);
    EXPECT_EQ(verdict.result, -1);
}

TEST_F(DispatcherTest, ChildRunsNoExitHandlerOfTheCaller) {
    int status = tr_test::run_in_child([] {
        std::atexit([] { tr_test::write_file("/tmp/work/exit-handler-ran", ""); });
        if (sched_test_download("exit", "/tmp/work", 1, nullptr, nullptr, nullptr) != 0) return 2;
        int child_status;
        if (wait(&child_status) < 0) return 3;
        return exists("/tmp/work/exit-handler-ran") ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    test_result verdict{-2, -2};
    EXPECT_EQ(get_test_result("exit", &verdict), 0);
    EXPECT_EQ(verdict.result, 0);
}

// The charset given for an FTP source reaches the FTP test: wget is asked
// for the name converted to it.
TEST_F(DispatcherTest, FtpSourceKeepsItsCharset) {
    tr_test::ScriptedTools tools;
    tools.add_recording("wget", "");
    struct Case {
        const char *charset;
        const char *url_given;
    };
    const Case cases[] = {
        {"ISO-8859-1", "ftp://127.0.0.1/caf%e9.bin"},
        {nullptr, "ftp://127.0.0.1/caf%c3%a9.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset ? c.charset : "no charset");
        tools.forget_runs("wget");
        test_result verdict =
            run_test("cs", "ftp://127.0.0.1/caf\xc3\xa9.bin", 0, nullptr, nullptr, c.charset);
        EXPECT_EQ(verdict.result, -1);
        std::vector<std::string> args = tools.recorded_args("wget");
        bool given = false;
        for (const std::string &a : args) given = given || a == c.url_given;
        EXPECT_TRUE(given) << "wget was not given " << c.url_given;
        EXPECT_EQ(remove_result("cs"), 0);
    }
}

}  // namespace
