// SPDX-License-Identifier: MIT
// The order of the atomic writer's system calls, seen through wrappers of
// fsync, close, rename and linkat (linked with --wrap, so only the calls of
// the program and the archive go through them): a named temporary file is
// flushed to the disk and closed before it is renamed over the old name, an
// unnamed new file is flushed before it is linked to its name, and the
// folder is flushed after the name appears.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/atomic_file.h"

extern "C" {
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char *from, const char *to);
int __real_linkat(int from_dir, const char *from, int to_dir, const char *to, int flags);
}

namespace {

struct Call {
    std::string what;  // "fsync", "close", "rename" or "linkat"
    std::string path;  // the file the descriptor names, or the old name
};

bool g_recording = false;
std::vector<Call> g_calls;

std::string path_of(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

void record(const char *what, const std::string &path) {
    if (!g_recording) return;
    g_recording = false;  // the vector's own allocations call nothing wrapped
    g_calls.push_back(Call{what, path});
    g_recording = true;
}

}  // namespace

extern "C" int __wrap_fsync(int fd) {
    if (g_recording) record("fsync", path_of(fd));
    return __real_fsync(fd);
}

extern "C" int __wrap_close(int fd) {
    if (g_recording) record("close", path_of(fd));
    return __real_close(fd);
}

extern "C" int __wrap_rename(const char *from, const char *to) {
    if (g_recording) record("rename", from);
    return __real_rename(from, to);
}

extern "C" int __wrap_linkat(int from_dir, const char *from, int to_dir, const char *to,
                             int flags) {
    if (g_recording) {
        // The writer links an unnamed file through /proc/self/fd/N: the
        // record names what that descriptor names, as fsync's does.
        char target[PATH_MAX];
        ssize_t n = readlink(from, target, sizeof target - 1);
        record("linkat", n < 0 ? std::string(from) : std::string(target, size_t(n)));
    }
    return __real_linkat(from_dir, from, to_dir, to, flags);
}

namespace {

// Index of the first call of what on path, or -1.
int index_of(const std::string &what, const std::string &path) {
    for (size_t i = 0; i < g_calls.size(); ++i)
        if (g_calls[i].what == what && g_calls[i].path == path) return static_cast<int>(i);
    return -1;
}

class AtomicFileTest : public tr_test::SandboxTest {};

TEST_F(AtomicFileTest, TemporaryFileIsFlushedAndClosedBeforeTheRename) {
    tr_test::mkdir_p("/tmp/store");
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an old file" : "new file");
        if (existing) tr_test::write_file("/tmp/store/file", "old");
        g_calls.clear();
        g_recording = true;
        bool written = taskrover::write_file_atomically("/tmp/store/file", "new content",
                                                        taskrover::AtomicWriteOptions{});
        g_recording = false;
        ASSERT_TRUE(written);
        EXPECT_EQ(tr_test::read_file("/tmp/store/file"), "new content");

        // The one call that gives the new content its name.
        int named_at = -1;
        std::string temporary, how;
        for (size_t i = 0; i < g_calls.size(); ++i)
            if (g_calls[i].what == "rename" || g_calls[i].what == "linkat") {
                EXPECT_EQ(named_at, -1) << "named twice";
                named_at = static_cast<int>(i);
                temporary = g_calls[i].path;
                how = g_calls[i].what;
            }
        ASSERT_GE(named_at, 0) << "neither renamed nor linked";
        if (existing) {
            EXPECT_EQ(how, "rename") << "an old file is replaced by a rename";
        }
        EXPECT_EQ(temporary.rfind("/tmp/store/", 0), 0u) << temporary;
        int flushed = index_of("fsync", temporary);
        EXPECT_GE(flushed, 0) << "the temporary file was never flushed";
        EXPECT_LT(flushed, named_at) << "flushed after it got its name";
        if (how == "rename") {
            int closed = index_of("close", temporary);
            EXPECT_GE(closed, 0) << "the temporary file was not closed before the rename";
            EXPECT_LT(flushed, closed) << "flushed after its close";
            EXPECT_LT(closed, named_at);
        }
        const int renamed = named_at;
        bool folder_flushed = false;
        for (size_t i = static_cast<size_t>(renamed) + 1; i < g_calls.size(); ++i)
            folder_flushed =
                folder_flushed || (g_calls[i].what == "fsync" && g_calls[i].path == "/tmp/store");
        EXPECT_TRUE(folder_flushed) << "the folder was not flushed after the name appeared";
    }
}

}  // namespace
