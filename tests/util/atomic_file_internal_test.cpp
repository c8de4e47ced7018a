// The order of the atomic writer's system calls, seen through wrappers of
// fsync, close and rename (linked with --wrap, so only the calls of the
// program and the archive go through them): the temporary file is flushed
// to the disk and closed before it is renamed over the old name, and the
// folder is flushed after the rename.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "util/atomic_file.h"

extern "C" {
int __real_fsync(int fd);
int __real_close(int fd);
int __real_rename(const char *from, const char *to);
}

namespace {

struct Call {
    std::string what;  // "fsync", "close" or "rename"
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

        int renamed = -1;
        std::string temporary;
        for (size_t i = 0; i < g_calls.size(); ++i)
            if (g_calls[i].what == "rename") {
                EXPECT_EQ(renamed, -1) << "renamed twice";
                renamed = static_cast<int>(i);
                temporary = g_calls[i].path;
            }
        ASSERT_GE(renamed, 0) << "no rename";
        EXPECT_EQ(temporary.rfind("/tmp/store/", 0), 0u) << temporary;
        int flushed = index_of("fsync", temporary);
        int closed = index_of("close", temporary);
        EXPECT_GE(flushed, 0) << "the temporary file was never flushed";
        EXPECT_GE(closed, 0) << "the temporary file was not closed before the rename";
        EXPECT_LT(flushed, closed) << "flushed after its close";
        EXPECT_LT(closed, renamed);
        bool folder_flushed = false;
        for (size_t i = static_cast<size_t>(renamed) + 1; i < g_calls.size(); ++i)
            folder_flushed =
                folder_flushed || (g_calls[i].what == "fsync" && g_calls[i].path == "/tmp/store");
        EXPECT_TRUE(folder_flushed) << "the folder was not flushed after the rename";
    }
}

}  // namespace
