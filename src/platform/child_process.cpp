// SPDX-License-Identifier: MIT
#include "platform/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptors.h"

// On these the clone system call takes its flags and the stack in another
// order (or returns differently in the child): none is a target of the
// library.
#if defined(__s390__) || defined(__CRIS__) || defined(__sparc__)
#error "start_child: the clone call of this architecture is not supported"
#endif

namespace taskrover {
namespace {

// A copy of the calling process whose end is reported to its parent by
// exit_signal (0: none). A null stack lets the child go on on its copy of
// the caller's stack, as after fork; no thread-id or TLS flag is given, so
// the further arguments are not read.
pid_t clone_process(int exit_signal) {
    return static_cast<pid_t>(::syscall(SYS_clone, static_cast<unsigned long>(exit_signal), nullptr,
                                        nullptr, nullptr, nullptr));
}

// Every signal back to its default action, the C library's own two (which
// its sigaction refuses) and SIGKILL and SIGSTOP (which cannot be changed)
// aside.
void reset_dispositions() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &action, nullptr);
}

// Each descriptor is first copied above all the places (the copy without
// close-on-exec), then the copies are put in place. A caller that runs with
// 0, 1 or 2 closed has its pipes and files there, one with only 0 to 2 open
// has them on 3 and above: copying first means that placing one never
// overwrites another still to be placed, and that nothing is dup2()ed onto
// itself, which would keep its close-on-exec flag.
bool place_descriptors(const ChildLayout &layout) {
    const int places = 3 + static_cast<int>(layout.inherited_count);
    int copies[3 + kMaxInheritedDescriptors];
    for (int place = 0; place < places; ++place) {
        int fd = place < 3 ? layout.standard[place] : layout.inherited[place - 3];
        if ((copies[place] = ::fcntl(fd, F_DUPFD, places)) < 0) return false;
    }
    for (int place = 0; place < places; ++place)
        if (::dup2(copies[place], place) < 0) return false;
    close_descriptors_from(places);
    return true;
}

// The child's side, with every signal still blocked: no handler of the
// caller's can run before the dispositions are reset.
void set_up_child(const ChildLayout &layout) {
    reset_dispositions();
    if (!place_descriptors(layout)) ::_exit(layout.failure_status);
    if (layout.working_folder && ::chdir(layout.working_folder) != 0)
        ::_exit(layout.failure_status);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The stack of a spawned child, which sets itself up and executes: a few
// frames of system calls (far more room than that, for sanitizer builds),
// above a guard page.
constexpr size_t kSpawnStackBytes = 256 * 1024;

struct Spawn {
    const ChildLayout *layout;
    const ProgramImage *image;
    void (*on_exec_failure)(const void *arg);
    const void *arg;
};

// The spawned child, on its own stack in the caller's memory: it writes
// nothing there but its stack (and errno) before the exec ends the sharing.
int run_spawned(void *data) {
    const Spawn &spawn = *static_cast<const Spawn *>(data);
    set_up_child(*spawn.layout);
    ::execve(spawn.image->path, spawn.image->argv, spawn.image->envp);
    if (spawn.on_exec_failure) spawn.on_exec_failure(spawn.arg);
    ::_exit(spawn.layout->failure_status);
}

}  // namespace

pid_t spawn_child(const ChildLayout &layout, const ProgramImage &image,
                  void (*on_exec_failure)(const void *arg), const void *arg) {
    if (layout.inherited_count > kMaxInheritedDescriptors) {
        errno = EINVAL;
        return -1;
    }
    void *stack = ::mmap(nullptr, kSpawnStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0 || ::mprotect(stack, static_cast<size_t>(page), PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(stack, kSpawnStackBytes);
        errno = error;
        return -1;
    }
    Spawn spawn{&layout, &image, on_exec_failure, arg};
    sigset_t all, saved;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    // The stack grows down on every target of the library: its top is given.
    pid_t pid = ::clone(run_spawned, static_cast<char *>(stack) + kSpawnStackBytes,
                        CLONE_VM | CLONE_VFORK | SIGCHLD, &spawn);
    const int clone_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::munmap(stack, kSpawnStackBytes);
    errno = clone_errno;
    return pid;
}

pid_t start_child(const ChildLayout &layout, ChildEnd end) {
    if (layout.inherited_count > kMaxInheritedDescriptors) {
        errno = EINVAL;
        return -1;
    }
    sigset_t all, saved;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    pid_t pid = clone_process(end == ChildEnd::quiet ? 0 : SIGCHLD);
    if (pid < 0 && errno == EINVAL && end == ChildEnd::quiet) pid = clone_process(SIGCHLD);
    if (pid == 0) {
        set_up_child(layout);
        return 0;
    }
    int clone_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = clone_errno;
    return pid;
}

}  // namespace taskrover
