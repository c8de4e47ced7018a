// SPDX-License-Identifier: MIT
#include "syscall_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef TASKROVER_TEST_SECCOMP
#include <seccomp.h>
#endif

namespace tr_test {

#ifdef TASKROVER_TEST_SECCOMP
namespace {

// The calls that came between Linux 3.10 and 5.0, by name (their numbers
// differ between architectures).
const char *const kCallsAfter310[] = {
    "sched_setattr",   "sched_getattr", "renameat2", "seccomp",       "getrandom",  "memfd_create",
    "kexec_file_load", "bpf",           "execveat",  "userfaultfd",   "membarrier", "mlock2",
    "copy_file_range", "preadv2",       "pwritev2",  "pkey_mprotect", "pkey_alloc", "pkey_free",
    "statx",           "io_pgetevents", "rseq",
};
// From Linux 5.1 on, every architecture numbers a new call alike, from 424
// (pidfd_send_signal, io_uring_*, the mount API, pidfd_open, clone3,
// close_range, openat2, faccessat2, mount_setattr, ...). All of them, and
// room for the calls of kernels yet to come.
constexpr int kFirstSharedNumber = 424;
constexpr int kLastSharedNumber = 560;

// fcntl commands that Linux 3.10 does not know: open file description locks
// (3.15), seals (3.17), write-life hints (4.13).
const int kNewFcntlCommands[] = {36, 37, 38, 1033, 1034, 1035, 1036, 1037, 1038};
constexpr int kWaitidPidfd = 3;                        // P_PIDFD, Linux 5.4
constexpr unsigned long kCloneNewCgroup = 0x02000000;  // Linux 4.6
constexpr unsigned long kCloneNewTime = 0x00000080;    // Linux 5.6
// O_TMPFILE without O_DIRECTORY: the bit Linux 3.11 added.
constexpr unsigned long kTmpfileBit = 020000000;

class Filter {
public:
    Filter() : ctx_(seccomp_init(SCMP_ACT_ALLOW)) {
        // The filter stands for the native kernel; a program of another ABI
        // is not one of the suite's.
        if (ctx_) seccomp_attr_set(ctx_, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW);
    }
    ~Filter() {
        if (ctx_) seccomp_release(ctx_);
    }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    bool made() const { return ctx_ != nullptr; }
    // A rule for a call this architecture may not have: none is added then.
    std::string add(uint32_t action, const char *name, unsigned count = 0,
                    const scmp_arg_cmp *args = nullptr) {
        int nr = seccomp_syscall_resolve_name(name);
        if (nr == __NR_SCMP_ERROR || nr < 0) return "";
        return add(action, nr, count, args, name);
    }
    std::string add(uint32_t action, int nr, unsigned count = 0, const scmp_arg_cmp *args = nullptr,
                    const char *name = nullptr) {
        int rc = seccomp_rule_add_array(ctx_, action, nr, count, args);
        if (rc == 0) return "";
        return std::string("rule for ") + (name ? name : std::to_string(nr).c_str()) + ": " +
               std::strerror(-rc);
    }
    // Loads the filter. A process with CAP_SYS_ADMIN keeps its ability to
    // gain privileges (setuid programs stay what they are); any other must
    // give it up first, as the kernel demands.
    std::string load() {
        seccomp_attr_set(ctx_, SCMP_FLTATR_CTL_NNP, 0);
        int rc = seccomp_load(ctx_);
        if (rc == -EACCES || rc == -EPERM) {
            seccomp_attr_set(ctx_, SCMP_FLTATR_CTL_NNP, 1);
            rc = seccomp_load(ctx_);
        }
        return rc == 0 ? "" : std::string("seccomp_load: ") + std::strerror(-rc);
    }

private:
    scmp_filter_ctx ctx_;
};

int g_mount_exit_status = 0;

void exit_at_trap(int) { _exit(g_mount_exit_status); }

}  // namespace

bool syscall_filters_built() { return true; }

std::string act_as_linux_3_10() {
    Filter filter;
    if (!filter.made()) return "seccomp_init failed";
    std::string why;
    auto keep = [&why](const std::string &failure) {
        if (why.empty()) why = failure;
    };
    const uint32_t missing = SCMP_ACT_ERRNO(ENOSYS);
    const uint32_t invalid = SCMP_ACT_ERRNO(EINVAL);
    for (const char *name : kCallsAfter310) keep(filter.add(missing, name));
    for (int nr = kFirstSharedNumber; nr <= kLastSharedNumber; ++nr) keep(filter.add(missing, nr));

    const scmp_arg_cmp open_tmpfile = SCMP_A1(SCMP_CMP_MASKED_EQ, kTmpfileBit, kTmpfileBit);
    const scmp_arg_cmp openat_tmpfile = SCMP_A2(SCMP_CMP_MASKED_EQ, kTmpfileBit, kTmpfileBit);
    keep(filter.add(SCMP_ACT_ERRNO(EISDIR), "open", 1, &open_tmpfile));
    keep(filter.add(SCMP_ACT_ERRNO(EISDIR), "openat", 1, &openat_tmpfile));
    for (int command : kNewFcntlCommands) {
        const scmp_arg_cmp is_command = SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command));
        keep(filter.add(invalid, "fcntl", 1, &is_command));
    }
    const scmp_arg_cmp pidfd_id = SCMP_A0(SCMP_CMP_EQ, kWaitidPidfd);
    keep(filter.add(invalid, "waitid", 1, &pidfd_id));
    for (unsigned long flag : {kCloneNewCgroup, kCloneNewTime}) {
        const scmp_arg_cmp has_flag = SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag);
        keep(filter.add(invalid, "unshare", 1, &has_flag));
    }
    if (!why.empty()) return why;
    return filter.load();
}

std::string exit_at_mount_calls(int status) {
    g_mount_exit_status = status;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = exit_at_trap;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, nullptr) != 0)
        return std::string("sigaction: ") + std::strerror(errno);
    Filter filter;
    if (!filter.made()) return "seccomp_init failed";
    for (const char *name :
         {"mount", "fsopen", "fsconfig", "fsmount", "fspick", "open_tree", "move_mount"}) {
        std::string why = filter.add(SCMP_ACT_TRAP, name);
        if (!why.empty()) return why;
    }
    return filter.load();
}

#else

bool syscall_filters_built() { return false; }

std::string act_as_linux_3_10() { return "the tests were built without libseccomp"; }

std::string exit_at_mount_calls(int) { return "the tests were built without libseccomp"; }

#endif

}  // namespace tr_test
