// SPDX-License-Identifier: MIT
// A program whose exit status the library needs (wget's decides a verdict),
// started under a watcher: a process of the library's own that starts the
// program, waits for it and hands its wait status back through a pipe.
//
// The caller's SIGCHLD disposition is the whole process's, and the library
// must not change it. Where the caller ignores SIGCHLD or has set
// SA_NOCLDWAIT (to have its test children reaped unseen), the kernel reaps
// every child of the caller the same way, and a waitpid for it fails with
// ECHILD: the status is lost. A child whose end is reported by no signal is
// not reaped so, but executing a program turns its end into a SIGCHLD again
// (on every kernel). The watcher therefore executes nothing: it puts its own
// SIGCHLD back to the default, so that the program's status waits for it,
// and it is itself a quiet child (ChildEnd::quiet), which no wait of the
// caller's takes.
#pragma once

#include <sys/types.h>

#include "platform/child_process.h"
#include "platform/unique_handles.h"

namespace taskrover {

// For a process whose SIGCHLD disposition is its own to set and in which
// nothing else waits for children: the library's test helper, a program of
// its own with a single thread. Puts SIGCHLD back to its default action
// (no SA_NOCLDWAIT), so that every child's status waits for a waitpid, and
// from then on starts each program as this process's own child, without a
// watcher, and waits for it directly: one process fewer per program. Call
// it before any program is started; it lasts for the life of the process.
void watch_programs_directly();

// The program started under its watcher, with the descriptors and the
// working folder that layout gives (at most kMaxInheritedDescriptors - 1
// inherited ones: the watcher's pipe takes a place); its set-up is
// start_child's. The watcher's pid, with the reading end of its pipe in
// *status; -1 (errno set) when nothing was started. After
// watch_programs_directly(), the program's own pid, and *status is left
// empty.
pid_t start_watched_program(const ChildLayout &layout, const ProgramImage &image, UniqueFd *status);

// Waits for the program and then for its watcher (with an empty status: for
// the program started directly); the program's wait status as waitpid
// gives it. 127 when the program could not be started (as a
// shell says), the watcher's own status when the watcher ended first (a
// signal ended it), -1 when nothing is known.
int wait_watched_program(pid_t watcher, UniqueFd status);

}  // namespace taskrover
