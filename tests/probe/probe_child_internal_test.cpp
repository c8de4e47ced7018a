// SPDX-License-Identifier: MIT
// The test child and its helper program: found beside the library's code,
// started with nothing of the caller's (handlers, ignored signals, mask,
// exit handlers), safe for a caller whose other threads hold C library
// locks, and clean when the helper speaks another protocol version or is
// missing. This program links the library statically, so the helper it
// starts is tests/taskrover/taskrover-probe, built with the CIFS stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cifs_stand_in.h"
#include "fixtures.h"
#include "platform/command_runner.h"
#include "platform/descriptors.h"
#include "probe/probe_program.h"
#include "probe/probe_protocol.h"
#include "scripted_tools.h"
#include "taskrover.h"

namespace {

using tr_test::exists;

const char *const kResultPrefix = TASKROVER_RESULT_PREFIX;

std::string own_folder() {
    char buf[4096];
    EXPECT_NE(realpath("/proc/self/exe", buf), nullptr);
    std::string exe(buf);
    return exe.substr(0, exe.rfind('/'));
}

// Waits, within a bound that only a stuck child reaches, for count
// children; false when some did not end. Stuck ones are killed, so that
// nothing outlives the test.
bool reap_children(int count, std::vector<int> *statuses = nullptr) {
    for (int waited = 0; count > 0 && waited < 60000;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            --count;
            if (statuses) statuses->push_back(status);
        } else if (pid < 0 && errno != EINTR) {
            return false;
        } else {
            usleep(2000);
            waited += 2;
        }
    }
    if (count == 0) return true;
    for (const std::string &task : tr_test::list_dir("/proc/self/task")) {
        std::istringstream children(tr_test::read_file("/proc/self/task/" + task + "/children"));
        for (pid_t pid; children >> pid;) kill(pid, SIGKILL);
    }
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return false;
}

// Starts one test and returns its verdict once the child has ended with
// status 0.
test_result run_test(const char *id, const char *source, int dl_type, const char *user = nullptr,
                     const char *password = nullptr, const char *charset = nullptr) {
    EXPECT_EQ(sched_test_download(id, source, dl_type, user, password, charset), 0);
    std::vector<int> statuses;
    EXPECT_TRUE(reap_children(1, &statuses)) << "the test child did not end";
    if (statuses.size() == 1) {
        EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0)
            << "status " << statuses[0];
    }
    test_result verdict{-2, -2};
    EXPECT_EQ(get_test_result(id, &verdict), 0) << "no verdict for " << source;
    return verdict;
}

// For a caller that cannot wait for its child (an ignored SIGCHLD reaps it
// unseen): the verdict, once it has appeared within a bound.
// Polls as a caller does: a verdict is there once get_test_result reads one
// (a file that has just appeared may still be taking its name).
std::optional<test_result> await_verdict(const char *id) {
    for (int i = 0; i < 30000; ++i) {
        test_result verdict{-2, -2};
        if (get_test_result(id, &verdict) == 0) return verdict;
        usleep(2000);
    }
    return std::nullopt;
}

// Where the library found its helper when it was loaded, read once the
// sandbox is there and before any test points it elsewhere.
std::string g_located_helper;
class RecordLocatedHelper : public ::testing::Environment {
public:
    void SetUp() override { g_located_helper = taskrover::probe_program(); }
};
// Only registers it: nothing runs before main().
::testing::Environment *const g_record_located_helper =
    ::testing::AddGlobalTestEnvironment(new RecordLocatedHelper);

class TestChildTest : public tr_test::SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        cifs_stand_in::reset();
        tr_test::mkdir_p("/tmp/work");
        taskrover::use_probe_program_for_testing(own_folder() + "/taskrover/taskrover-probe");
    }
};

TEST_F(TestChildTest, HelperIsFoundBesideTheFileThatHoldsTheLibrary) {
    EXPECT_EQ(g_located_helper, own_folder() + "/taskrover/taskrover-probe");
    EXPECT_EQ(access(g_located_helper.c_str(), X_OK), 0);
    test_result verdict = run_test("found", "/tmp/work", 1);
    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.size, -1);
}

TEST_F(TestChildTest, SmbSourceIsTestedBeneathItsShare) {
    tr_test::mkdir_p("/mnt/music");
    tr_test::write_file("/mnt/music/song.mp3", std::string(5000, 'm'));
    tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
    cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "pw");
    test_result verdict = run_test("smb", "//10.0.0.5/music/song.mp3", 0, "bob", "pw");
    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.size, 5000);
    verdict = run_test("smb", "//10.0.0.5/music/../../../../etc/shadow", 0, "bob", "pw");
    EXPECT_EQ(verdict.result, -1);
    EXPECT_EQ(verdict.size, -1);
}

// The folder the dispatcher makes is never writable by group or others,
// whatever the caller's umask, so the SMB test (which refuses such a folder)
// works for a caller with umask 0 too.
TEST_F(TestChildTest, ScratchFolderIsNeverWritableByOthers) {
    tr_test::mkdir_p("/mnt/music");
    tr_test::write_file("/mnt/music/song.mp3", std::string(5000, 'm'));
    cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "pw");
    const std::pair<mode_t, mode_t> cases[] = {
        {022, 0755}, {0, 0755}, {002, 0755}, {027, 0750}, {077, 0700}};
    for (const auto &c : cases)
        [&] {
            SCOPED_TRACE("umask " + std::to_string(c.first));
            rmdir(TASKROVER_SCRATCH_FOLDER);
            mode_t saved = umask(c.first);
            test_result verdict = run_test("mask", "//10.0.0.5/music/song.mp3", 0, "bob", "pw");
            umask(saved);
            struct stat st;
            ASSERT_EQ(lstat(TASKROVER_SCRATCH_FOLDER, &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, c.second);
            EXPECT_EQ(verdict.result, 0);
            EXPECT_EQ(verdict.size, 5000);
            EXPECT_EQ(remove_result("mask"), 0);
        }();
}

// A helper that cannot read the request gives the failed verdict, and the
// child still ends with status 0: one of the next protocol version (an
// upgrade that a library still in memory meets). So does one that passes
// every check before the fork but still cannot be executed (no program
// format the kernel knows): the child leaves the verdict itself, also under
// the longest id a result file can take.
TEST_F(TestChildTest, HelperOfAnotherVersionOrThatFailsToRunGivesTheFailedVerdict) {
    tr_test::write_file("/tmp/work/no-program", "neither ELF nor a script\n", 0755);
    const std::string helpers[] = {own_folder() + "/next-version/taskrover-probe",
                                   "/tmp/work/no-program"};
    const std::string longest_id(255 - (sizeof "sched_result_" - 1), 'v');
    for (const std::string &helper : helpers)
        for (const std::string &id : {std::string("version"), longest_id})
            [&] {
                SCOPED_TRACE(helper + " with an id of " + std::to_string(id.size()));
                // Where the test build starts the helper through an emulator,
                // the emulator, not the child, meets the file.
                if (!taskrover::probe_launcher().empty() && helper == helpers[1]) return;
                taskrover::use_probe_program_for_testing(helper);
                test_result verdict = run_test(id.c_str(), "/tmp/work", 1);
                EXPECT_EQ(verdict.result, -1);
                EXPECT_EQ(verdict.size, -1);
                EXPECT_EQ(remove_result(id.c_str()), 0);
                EXPECT_EQ(tr_test::list_dir(TASKROVER_SCRATCH_FOLDER), std::vector<std::string>{});
            }();
}

// A helper that is not there or may not be executed would give every source
// the failed verdict: nothing is started, and errno says why.
TEST_F(TestChildTest, HelperThatCannotBeExecutedStartsNothing) {
    tr_test::write_file("/tmp/work/not-executable", "#!/bin/sh\n", 0644);
    tr_test::mkdir_p("/tmp/work/folder");
    struct Case {
        const char *helper;
        int error;
        bool with_launcher;  // whether the row holds where an emulator starts the helper
    };
    const Case cases[] = {
        {"/tmp/work/no-such-helper", ENOENT, true},
        {"/tmp/work/not-executable", EACCES, false},
        {"/tmp/work/folder", EACCES, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.helper);
        if (!taskrover::probe_launcher().empty() && !c.with_launcher) continue;
        taskrover::use_probe_program_for_testing(c.helper);
        errno = 0;
        EXPECT_EQ(sched_test_download("helper", "/tmp/work", 1, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD) << "a child started";
        EXPECT_EQ(tr_test::list_dir(TASKROVER_SCRATCH_FOLDER), std::vector<std::string>{});
    }
}

// A wget that leaves the signal state of the test child (its parent: the
// helper waits for wget itself) and its own in child-signals, and waits
// until the test lets it go. The helper blocks signals around its fork and
// clears them again once the fork returns, so on a loaded machine this may
// run inside that window: the state is read again, for a few seconds at
// most, until nothing is blocked. A process that really kept a mask shows
// it on the last reading.
const char *const kRecordingWget =
    "child=$PPID\n"
    "for i in $(seq 250); do\n"
    "  grep -hE '^Sig(Blk|Ign):' /proc/$child/status /proc/$$/status "
    "> /tmp/scripted-tools/child-signals\n"
    "  [ $(grep -cE '^SigBlk:[[:space:]]*0*$' /tmp/scripted-tools/child-signals) = 2 ] && break\n"
    "  sleep 0.02\n"
    "done\n"
    "echo $child > /tmp/scripted-tools/child-pid\n"
    "while [ ! -e /tmp/scripted-tools/release ]; do sleep 0.02; done\n"
    "exit 127\n";

bool await_file(const std::string &path) {
    for (int i = 0; i < 30000 && !exists(path); ++i) usleep(2000);
    return exists(path);
}

void exit_on_signal(int) { std::exit(3); }

// The caller's SIGTERM handler calls exit(), which would run its exit
// handlers (removing its pid file, say) in the child; its ignored SIGCHLD
// would lose wget's exit status; its blocked signals would stay blocked in
// the helper and in wget. None of it reaches the child.
TEST_F(TestChildTest, CallersSignalStateAndExitHandlersStayWithTheCaller) {
    tr_test::ScriptedTools tools;
    tools.add("wget", kRecordingWget);
    int status = tr_test::run_in_child([] {
        std::atexit([] { tr_test::write_file("/tmp/work/exit-handler-ran", ""); });
        struct sigaction action {};
        action.sa_handler = exit_on_signal;
        sigaction(SIGTERM, &action, nullptr);
        signal(SIGCHLD, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGRTMAX, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigaddset(&blocked, SIGHUP);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);

        // An FTP folder test whose wget never ran (127) is no reachable
        // folder: the child must see wget's exit status.
        if (sched_test_download("signals", "ftp://127.0.0.1/dir/", 1, nullptr, nullptr, nullptr) !=
            0)
            return 10;
        if (!await_file("/tmp/scripted-tools/child-pid")) return 11;
        tr_test::write_file("/tmp/scripted-tools/release", "");
        std::optional<test_result> verdict = await_verdict("signals");
        if (!verdict) return 12;
        if (verdict->result != -1 || verdict->size != -1) return 13;

        // Terminated while wget runs, the child simply ends.
        remove_result("signals");
        unlink("/tmp/scripted-tools/release");
        unlink("/tmp/scripted-tools/child-pid");
        signal(SIGCHLD, SIG_DFL);
        if (sched_test_download("term", "ftp://127.0.0.1/dir/", 1, nullptr, nullptr, nullptr) != 0)
            return 20;
        if (!await_file("/tmp/scripted-tools/child-pid")) return 21;
        pid_t child = std::atoi(tr_test::read_file("/tmp/scripted-tools/child-pid").c_str());
        kill(child, SIGTERM);
        int child_status = 0;
        if (waitpid(child, &child_status, 0) != child) return 22;
        tr_test::write_file("/tmp/scripted-tools/release", "");
        if (!WIFSIGNALED(child_status) || WTERMSIG(child_status) != SIGTERM) return 23;
        return exists("/tmp/work/exit-handler-ran") ? 24 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists(std::string(kResultPrefix) + "term"));
    // Under an emulator /proc shows the emulator's own signal state.
    // Signals 32 and 33 are the C library's own: no program can set them
    // through it, and a build environment may hand them on ignored.
    if (!getenv("TASKROVER_EMULATOR")) {
        unsigned long long blocked[2] = {~0ULL, ~0ULL}, ignored[2] = {~0ULL, ~0ULL};
        const std::string state = tr_test::read_file("/tmp/scripted-tools/child-signals");
        ASSERT_EQ(std::sscanf(state.c_str(),
                              "SigBlk:\t%llx\nSigIgn:\t%llx\nSigBlk:\t%llx\nSigIgn:\t%llx",
                              &blocked[0], &ignored[0], &blocked[1], &ignored[1]),
                  4)
            << state;
        constexpr unsigned long long kLibcOwn = (1ULL << 31) | (1ULL << 32);
        for (int process = 0; process < 2; ++process) {
            EXPECT_EQ(blocked[process] & ~kLibcOwn, 0ULL) << state;
            EXPECT_EQ(ignored[process] & ~kLibcOwn, 0ULL) << state;
        }
    }
}

void ignore_sigchld() { signal(SIGCHLD, SIG_IGN); }
void no_child_wait() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    action.sa_flags = SA_NOCLDWAIT;
    sigaction(SIGCHLD, &action, nullptr);
}

// What the caller's process looks like does not change the verdict: its
// descriptors may lie where the child's go, its SIGCHLD may be ignored
// (the kernel then reaps every child of the caller's unseen, and so would
// wget in a helper that inherited it), the request may be larger than a
// pipe holds by default. Each row runs in a caller of its own, which polls
// for the verdict, since an ignored SIGCHLD leaves it nothing to wait for.
TEST_F(TestChildTest, VerdictHoldsWhateverTheCallerLooksLike) {
    tr_test::ScriptedTools tools;
    tools.add("wget", "exit 0\n");  // a clean, empty folder listing
    const std::string long_password(100000, 'p');
    struct Case {
        const char *what;
        void (*prepare)();
        const char *source, *password;
    };
    const Case cases[] = {
        {"only 0 to 2 open", [] { taskrover::close_descriptors_from(3); }, "/tmp/work", nullptr},
        {"0 to 2 closed",
         [] {
             for (int fd = 0; fd < 3; ++fd) close(fd);
         },
         "/tmp/work", nullptr},
        {"only 1 open",
         [] {
             taskrover::close_descriptors_from(2);
             close(0);
         },
         "/tmp/work", nullptr},
        {"SIGCHLD ignored", ignore_sigchld, "ftp://127.0.0.1/dir/", nullptr},
        {"SA_NOCLDWAIT", no_child_wait, "ftp://127.0.0.1/dir/", nullptr},
        {"request above 64 KiB", [] {}, "/tmp/work", long_password.c_str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int status = tr_test::run_in_child([&] {
            c.prepare();
            if (sched_test_download("caller", c.source, 1, "u", c.password, nullptr) != 0)
                return 10;
            std::optional<test_result> verdict = await_verdict("caller");
            while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
            if (!verdict) return 11;
            return verdict->result == 0 && verdict->size == -1 ? 0 : 12;
        });
        EXPECT_EQ(status, 0);
        remove_result("caller");
    }
}

pid_t g_caller = 0;
// The caller's handler: in any process but the caller, it leaves a byte in
// /tmp/work/handler-ran and ends that process.
void note_unless_in_caller(int) {
    if (getpid() == g_caller) return;
    int fd = open("/tmp/work/handler-ran", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0 && write(fd, "x", 1) == 1) close(fd);
    _exit(3);
}

// SIGTERMs fired at the caller's process group all the time, so that many
// land in a new child before it has put its handlers back to the default:
// the caller's handler must never run there. Both ways the library starts a
// process are shown: the test child and a command.
TEST_F(TestChildTest, SignalsAtTheMomentOfTheForkRunNothingOfTheCallers) {
    struct Case {
        const char *what;
        bool (*start_and_end)();
    };
    const Case cases[] = {
        {"test child",
         [] {
             if (sched_test_download("moment", "/tmp/work", 1, nullptr, nullptr, nullptr) != 0)
                 return false;
             int status;
             while (waitpid(-1, &status, 0) < 0)
                 if (errno != EINTR) return false;
             return true;
         }},
        {"command",
         [] {
             taskrover::Command command;
             command.argv = {"/bin/true"};
             std::optional<taskrover::RunningCommand> running =
                 taskrover::RunningCommand::start(command);
             if (!running) return false;
             running->finish();
             return true;
         }},
    };
    const int rounds = tr_test::scaled(300, 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink("/tmp/work/handler-ran");
        int status = tr_test::run_in_child([&] {
            setpgid(0, 0);
            g_caller = getpid();
            struct sigaction action {};
            action.sa_handler = note_unless_in_caller;
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            std::atomic<bool> stop{false};
            std::thread killer([&] {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                pthread_sigmask(SIG_BLOCK, &term, nullptr);
                for (; !stop; usleep(20)) kill(0, SIGTERM);
            });
            int failed = 0;
            for (int i = 0; i < rounds; ++i) failed += !c.start_and_end();
            stop = true;
            killer.join();
            return failed == 0 ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(exists("/tmp/work/handler-ran"))
            << "the caller's handler ran in "
            << (exists("/tmp/work/handler-ran") ? tr_test::read_file("/tmp/work/handler-ran").size()
                                                : 0)
            << " of " << rounds << " children";
    }
}

// Other threads of the caller take C library locks all the time; the forked
// copy must take none of them before the helper is executed, or it waits
// for good on a lock that no thread of its own will ever release.
TEST_F(TestChildTest, EveryTestEndsWhileOtherThreadsHoldLibraryLocks) {
    tr_test::ScriptedTools tools;
    tools.add("wget", "exit 0\n");  // a clean, empty folder listing
    // Under valgrind, which runs one thread at a time, and under an
    // emulator, a few tests show as much, and the looping threads let the
    // main thread run now and then.
    const bool slow = tr_test::slow_runtime();
    const int total = slow ? 8 : 300;
    const int batch = slow ? 4 : 12;
    std::atomic<bool> stop{false};
    auto pause = [slow] {
        if (slow) usleep(200);
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (unsigned n = 0; !stop; pause()) free(malloc(1000 + (++n & 0xfff)));
    });
    threads.emplace_back([&] {
        for (; !stop; pause()) {
            iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
            if (cd != (iconv_t)-1) iconv_close(cd);
        }
    });
    threads.emplace_back([&] {
        for (; !stop; pause()) {
            FILE *f = fopen("/proc/self/stat", "re");
            if (f) (void)fclose(f);
        }
    });
    threads.emplace_back([&] {
        for (; !stop; pause()) {
            locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
            if (l) freelocale(l);
        }
    });
    int ended = 0;
    for (int started = 0; started < total; started += batch) {
        for (int i = started; i < started + batch; ++i) {
            std::string id = "load" + std::to_string(i);
            ASSERT_EQ(sched_test_download(id.c_str(), "ftp://127.0.0.1/dir/", 1, "u", "p",
                                          "ISO-8859-1"),
                      0);
        }
        std::vector<int> statuses;
        bool all = reap_children(batch, &statuses);
        for (int s : statuses) ended += WIFEXITED(s) && WEXITSTATUS(s) == 0;
        if (!all) break;
    }
    stop = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(ended, total) << "test children stuck or ended badly";
    for (int i = 0; i < total; ++i) {
        std::string id = "load" + std::to_string(i);
        test_result verdict{-2, -2};
        ASSERT_EQ(get_test_result(id.c_str(), &verdict), 0) << id;
        EXPECT_EQ(verdict.result, 0) << id;
    }
}

TEST(ProbeProtocolTest, RequestsGoThereAndBackByteForByte) {
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    taskrover::ProbeRequest requests[4];
    requests[0].source = "/tmp/work";
    requests[1].source = "ftp://host/a:b/-";
    requests[1].dl_type = -2147483647 - 1;
    requests[1].user = "";
    requests[1].password = every_byte;
    requests[1].server_source = "9:-";
    requests[2].source = "";
    requests[2].dl_type = 2147483647;
    requests[2].password = "-";
    requests[3].source = every_byte;
    requests[3].user = "12:";
    for (const taskrover::ProbeRequest &request : requests)
        [&] {
            SCOPED_TRACE("request " + std::to_string(&request - &requests[0]));
            std::string encoded = taskrover::encode_probe_request(request);
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            ASSERT_EQ(write(fds[1], encoded.data(), encoded.size()),
                      static_cast<ssize_t>(encoded.size()));
            // The helper stops at the request's end, with the pipe still open.
            std::optional<std::string> fields = taskrover::read_probe_request(fds[0]);
            close(fds[0]);
            close(fds[1]);
            ASSERT_TRUE(fields);
            std::optional<taskrover::ProbeRequest> back = taskrover::decode_probe_request(*fields);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->source, request.source);
            EXPECT_EQ(back->dl_type, request.dl_type);
            EXPECT_EQ(back->user, request.user);
            EXPECT_EQ(back->password, request.password);
            EXPECT_EQ(back->server_source, request.server_source);
        }();
}

TEST(ProbeProtocolTest, MalformedRequestsAreRefused) {
    const char *const malformed[] = {
        "",                      // nothing
        "-",                     // no source
        "1:a",                   // no dl_type
        "1:a1:0--",              // a field short
        "1:a1:0----x",           // bytes after the end
        "1:a1:x---",             // dl_type not a number
        "1:a11:99999999999---",  // dl_type out of range
        "1:a1:0-9:ab--",         // a text longer than what follows
        "1:a1:0-:--",            // a length without digits
    };
    for (const char *fields : malformed) {
        SCOPED_TRACE(fields);
        EXPECT_FALSE(taskrover::decode_probe_request(fields));
    }
    const char *const bad_frames[] = {"", "12", "x:", ":", "3:ab", "9999999999:"};
    for (const char *frame : bad_frames)
        [&] {
            SCOPED_TRACE(frame);
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            ASSERT_GE(write(fds[1], frame, std::strlen(frame)), 0);
            close(fds[1]);
            EXPECT_FALSE(taskrover::read_probe_request(fds[0]));
            close(fds[0]);
        }();
}

}  // namespace
