// SPDX-License-Identifier: MIT
// How the library starts every process of its own (the test child, and the
// outside programs of the command runner): the one copy of a new child's
// first instants. The caller's handlers must not run in the child (a
// SIGTERM handler that calls exit() would run the caller's exit handlers
// there), and its ignored signals, its mask and its descriptors must not
// reach the program the child executes (exec keeps all three). So every
// signal is blocked across the creation; the child puts every disposition
// back to the default, places its descriptors and closes all others, and
// only then unblocks.
//
// A child that executes a program at once is made as posix_spawn makes one
// (spawn_child: it shares the caller's memory until the exec); one that
// goes on with code of the library's (the watcher) as fork makes it
// (start_child: a copy of the caller, going on on its copy of the caller's
// stack). Either is made with the clone system call, not through the C
// library's fork: the caller's fork handlers (pthread_atfork) are the
// caller's code and do not run in it, as with posix_spawn. Nor do the C
// library's own, so in a caller with other threads the child may find locks
// of the C library taken (malloc's, stdio's, iconv's; in a copy for good):
// until it executes a program or ends, a child makes system calls only, on
// data prepared before it was made, and never asks the C library for its
// pid.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace taskrover {

// At most this many descriptors go on beyond the standard three.
constexpr size_t kMaxInheritedDescriptors = 16;

// The descriptors and the working folder a new child starts with.
struct ChildLayout {
    // The descriptors the child gets as 0, 1 and 2 (one may fill several).
    int standard[3] = {-1, -1, -1};
    // The descriptors it gets as 3, 4, ... in this order; it keeps no other.
    const int *inherited = nullptr;
    size_t inherited_count = 0;
    // Its working folder; null: the caller's.
    const char *working_folder = nullptr;
    // The exit status of a child that cannot be set up so.
    int failure_status = 127;
};

// How the end of a child is told to its parent.
enum class ChildEnd {
    // By SIGCHLD, and to every wait, as a forked child's: a child that the
    // caller is to reap.
    reported,
    // By no signal, and only to a wait with __WALL: a child of the library's
    // own, which no wait of the caller's (waitpid(-1, ...), wait()) takes.
    // Where the system refuses such a child (qemu's user-mode emulation
    // does), it is made as a reported one.
    quiet,
};

// Makes the child. Returns 0 in the child, once every signal has its default
// action, none is blocked and the descriptors and working folder are as
// layout says; a child that cannot be set up ends at once with
// layout.failure_status. Returns the child's pid in the caller, or -1 (errno
// set) when no child was made. The caller's own signal mask is the same
// afterwards as before.
pid_t start_child(const ChildLayout &layout, ChildEnd end);

// What a child executes: execve's three arguments.
struct ProgramImage {
    const char *path;
    char *const *argv;
    char *const *envp;
};

// Makes a reported child that, set up as start_child sets one up, at once
// executes image. It is made as posix_spawn makes its child: it shares the
// caller's memory, on a stack of its own, until the exec, and the calling
// thread waits until then, so that nothing of the caller's is copied (a
// fork copies the page tables of the whole caller, and each page the
// caller then writes is copied again: the larger the caller, the dearer).
// Where the exec fails, on_exec_failure(arg) runs in the child (system
// calls only, on data made before), which then ends with
// layout.failure_status. The child's pid, or -1 (errno set) when no child
// was made; the caller's signal mask is the same afterwards as before.
pid_t spawn_child(const ChildLayout &layout, const ProgramImage &image,
                  void (*on_exec_failure)(const void *arg) = nullptr, const void *arg = nullptr);

}  // namespace taskrover
