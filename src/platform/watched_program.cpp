// SPDX-License-Identifier: MIT
#include "platform/watched_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/descriptors.h"

namespace taskrover {
namespace {

// The program's places for the descriptors it inherits, which in the
// watcher already hold them: 3, 4, ...
constexpr int kInheritedPlaces[kMaxInheritedDescriptors] = {3,  4,  5,  6,  7,  8,  9,  10,
                                                            11, 12, 13, 14, 15, 16, 17, 18};

std::atomic<bool> g_direct{false};

int wait_directly(pid_t program) {
    int status = -1;
    while (::waitpid(program, &status, __WALL) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// The watcher, set up by start_child: the program's descriptors on 0 to
// 2 + inherited, the pipe's writing end just above them, every signal at its
// default action. System calls only, as in every child.
[[noreturn]] void watch(size_t inherited, const ProgramImage &image) {
    const int status_fd = 3 + static_cast<int>(inherited);
    ChildLayout program_layout;
    for (int fd = 0; fd < 3; ++fd) program_layout.standard[fd] = fd;
    program_layout.inherited = kInheritedPlaces;
    program_layout.inherited_count = inherited;
    program_layout.failure_status = 127;
    // The program's own set-up closes the pipe, which lies above its places.
    pid_t program = spawn_child(program_layout, image);
    // The watcher keeps none of the program's descriptors: the caller sees
    // the end of the output when the program (and what it started) closes
    // it, and the program alone answers for its input.
    for (int fd = 0; fd < status_fd; ++fd) ::close(fd);
    if (program < 0) ::_exit(127);
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(program, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != program) ::_exit(127);
    std::string_view bytes(reinterpret_cast<const char *>(&status), sizeof status);
    ::_exit(write_all(status_fd, bytes) ? 0 : 127);
}

}  // namespace

void watch_programs_directly() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
    g_direct.store(true, std::memory_order_relaxed);
}

pid_t start_watched_program(const ChildLayout &layout, const ProgramImage &image,
                            UniqueFd *status) {
    if (layout.inherited_count >= kMaxInheritedDescriptors) {
        errno = EINVAL;
        return -1;
    }
    status->reset();
    if (g_direct.load(std::memory_order_relaxed)) {
        // The program as a child of the caller's own.
        ChildLayout program_layout = layout;
        program_layout.failure_status = 127;
        return spawn_child(program_layout, image);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    int watcher_inherited[kMaxInheritedDescriptors];
    for (size_t i = 0; i < layout.inherited_count; ++i) watcher_inherited[i] = layout.inherited[i];
    watcher_inherited[layout.inherited_count] = write_end.get();
    ChildLayout watcher_layout = layout;
    watcher_layout.inherited = watcher_inherited;
    watcher_layout.inherited_count = layout.inherited_count + 1;
    pid_t watcher = start_child(watcher_layout, ChildEnd::quiet);
    if (watcher == 0) watch(layout.inherited_count, image);
    if (watcher < 0) return -1;
    *status = std::move(read_end);
    return watcher;
}

int wait_watched_program(pid_t watcher, UniqueFd status) {
    if (!status) return wait_directly(watcher);
    int program_status = -1;
    char *into = reinterpret_cast<char *>(&program_status);
    size_t got = 0;
    while (got < sizeof program_status) {
        ssize_t n = ::read(status.get(), into + got, sizeof program_status - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    status.reset();
    // __WALL: a quiet child is seen by no other wait.
    int watcher_status = -1;
    while (::waitpid(watcher, &watcher_status, __WALL) < 0) {
        if (errno != EINTR) {
            // Reaped unseen: only where the watcher had to be a reported
            // child of a caller that ignores SIGCHLD.
            watcher_status = -1;
            break;
        }
    }
    return got == sizeof program_status ? program_status : watcher_status;
}

}  // namespace taskrover
