// SPDX-License-Identifier: MIT
// The seccomp filters of the tests: under the Linux 3.10 filter the calls
// of later kernels fail as that kernel fails them, and the calls it had
// still work; the mount filter stops a process at its mount call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "fixtures.h"
#include "syscall_filter.h"

namespace {

// Valgrind answers calls it does not know with ENOSYS itself, so no call
// shows there what the filter does.
#define TR_NEEDS_FILTERS()                                                                   \
    do {                                                                                     \
        if (!tr_test::syscall_filters_built())                                               \
            GTEST_SKIP() << "the tests were built without libseccomp (libseccomp-dev)";      \
        if (tr_test::under_valgrind()) GTEST_SKIP() << "valgrind answers some calls itself"; \
    } while (0)

// The errno that call leaves under the filter (0 when it succeeds), as the
// exit status of a child that installed the filter; 200 when the filter
// could not be installed.
int errno_under_linux_3_10(const std::function<long()> &call) {
    return tr_test::run_in_child([&call] {
        if (!tr_test::act_as_linux_3_10().empty()) return 200;
        errno = 0;
        return call() < 0 ? errno : 0;
    });
}

// Room that any call's record argument may point to (valgrind checks them
// even for a call that is refused).
alignas(16) unsigned char g_zeros[4096];

class SyscallFilter : public tr_test::SandboxTest {};

TEST_F(SyscallFilter, Linux310LacksTheCallsOfLaterKernels) {
    TR_NEEDS_FILTERS();
    tr_test::mkdir_p("/tmp/folder");
    struct Row {
        const char *what;
        std::function<long()> call;
        int error;
    };
    const Row rows[] = {
        {"openat2", [] { return syscall(SYS_openat2, AT_FDCWD, "/tmp", g_zeros, 24); }, ENOSYS},
        {"close_range", [] { return syscall(SYS_close_range, 1000u, 1001u, 0u); }, ENOSYS},
        {"memfd_create", [] { return syscall(SYS_memfd_create, "x", 0u); }, ENOSYS},
        {"statx", [] { return syscall(SYS_statx, AT_FDCWD, "/", 0, 0u, g_zeros); }, ENOSYS},
        {"getrandom", [] { return syscall(SYS_getrandom, nullptr, 0, 0u); }, ENOSYS},
        {"renameat2", [] { return syscall(SYS_renameat2, AT_FDCWD, "a", AT_FDCWD, "b", 0u); },
         ENOSYS},
        {"faccessat2", [] { return syscall(SYS_faccessat2, AT_FDCWD, "/", F_OK, 0); }, ENOSYS},
        {"clone3", [] { return syscall(SYS_clone3, nullptr, 0); }, ENOSYS},
        {"copy_file_range",
         [] { return syscall(SYS_copy_file_range, -1, nullptr, -1, nullptr, 0, 0u); }, ENOSYS},
        {"execveat", [] { return syscall(SYS_execveat, -1, "", g_zeros, g_zeros, 0); }, ENOSYS},
        {"pidfd_open", [] { return syscall(SYS_pidfd_open, getpid(), 0u); }, ENOSYS},
        {"fsopen", [] { return syscall(SYS_fsopen, "tmpfs", 0u); }, ENOSYS},
        {"mount_setattr", [] { return syscall(SYS_mount_setattr, -1, "", 0u, g_zeros, 32); },
         ENOSYS},
        {"io_uring_setup", [] { return syscall(SYS_io_uring_setup, 1u, g_zeros); }, ENOSYS},
        {"a call of kernels yet to come", [] { return syscall(520); }, ENOSYS},
        {"open with O_TMPFILE",
         [] { return static_cast<long>(open("/tmp/folder", O_TMPFILE | O_WRONLY, 0600)); }, EISDIR},
        {"openat with O_TMPFILE",
         [] {
             return static_cast<long>(openat(AT_FDCWD, "/tmp/folder", O_TMPFILE | O_RDWR, 0600));
         },
         EISDIR},
        {"fcntl F_OFD_SETLK",
         [] {
             struct flock lock = {};
             lock.l_type = F_WRLCK;
             int fd = open("/tmp/folder/f", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             return static_cast<long>(fcntl(fd, F_OFD_SETLK, &lock));
         },
         EINVAL},
        {"waitid P_PIDFD",
         [] { return static_cast<long>(syscall(SYS_waitid, 3, 0, g_zeros, WEXITED, nullptr)); },
         EINVAL},
        // What Linux 3.10 had.
        {"open of a folder",
         [] { return static_cast<long>(open("/tmp/folder", O_RDONLY | O_DIRECTORY)); }, 0},
        {"open of a new file",
         [] { return static_cast<long>(open("/tmp/folder/g", O_WRONLY | O_CREAT | O_EXCL, 0600)); },
         0},
        {"pipe2 and F_SETPIPE_SZ",
         [] {
             int fds[2];
             if (pipe2(fds, O_CLOEXEC) != 0) return -1L;
             return static_cast<long>(fcntl(fds[1], F_SETPIPE_SZ, 1 << 17));
         },
         0},
        {"fork", [] { return static_cast<long>(tr_test::run_in_child([] { return 0; })); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(errno_under_linux_3_10(row.call), row.error);
    }
}

// The filter reaches what the filtered program starts: as-linux-3.10 runs
// Python, whose memfd_create finds no such call, and whose threads start
// (the C library finds no rseq and no clone3 from the start, as on such a
// kernel, and does without them).
TEST_F(SyscallFilter, ProgramsStartedUnderItAreFiltered) {
    TR_NEEDS_FILTERS();
    const char *build = std::getenv("TASKROVER_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "TASKROVER_BUILD_DIR is not set (run through ctest)";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string wrapper = std::string(build) + "/tests/as-linux-3.10";
    const char *script =
        "import os, sys, threading\n"
        "thread = threading.Thread(target=lambda: None)\n"
        "thread.start()\n"
        "thread.join()\n"
        "try:\n"
        "    os.memfd_create('x')\n"
        "except OSError as e:\n"
        "    sys.exit(e.errno)\n";
    int status = tr_test::run_in_child([&] {
        execl(wrapper.c_str(), wrapper.c_str(), "/usr/bin/python3", "-c", script, nullptr);
        return 127;
    });
    EXPECT_EQ(status, ENOSYS);
}

TEST_F(SyscallFilter, MountCallsEndTheProcess) {
    TR_NEEDS_FILTERS();
    tr_test::mkdir_p("/tmp/point");
    struct Row {
        const char *what;
        std::function<long()> call;
        int status;
    };
    const Row rows[] = {
        {"mount",
         [] { return static_cast<long>(mount("none", "/tmp/point", "tmpfs", 0, nullptr)); }, 42},
        {"fsopen", [] { return syscall(SYS_fsopen, "tmpfs", 0u); }, 42},
        {"open_tree", [] { return syscall(SYS_open_tree, AT_FDCWD, "/tmp", 0u); }, 42},
        {"umount2", [] { return static_cast<long>(umount2("/tmp/point", MNT_DETACH)); }, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        int status = tr_test::run_in_child([&row] {
            if (!tr_test::exit_at_mount_calls(42).empty()) return 200;
            row.call();
            return 0;
        });
        EXPECT_EQ(status, row.status);
    }
}

}  // namespace
