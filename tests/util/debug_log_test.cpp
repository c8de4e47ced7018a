// SPDX-License-Identifier: MIT
// Diagnostic messages headed by their source position.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fixtures.h"

namespace {

using tr_test::stderr_of;

// Checks the two diagnostic printers, which put the source name and line in brackets, then a
// space, before the formatted message. debug_printf writes to standard error and must leave it
// open, whereas debug_fprintf closes the stream it is given, so the tests never close it
// themselves.
class DebugLog : public tr_test::SandboxTest {};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"

TEST_F(DebugLog, PrintfWritesPrefixAndMessageToStandardError) {
    // Starts at -1 so that the 0 expected below has to come from the call.
    int result = -1;
    EXPECT_EQ(stderr_of([&] { result = debug_printf("util", 12, "x=%d\n", 5); }),
              "[util:12] x=5\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stderr_of([&] { result = debug_printf("a.c", -3, "%s|%s", "p", "q"); }),
              "[a.c:-3] p|q");
    result = -1;
    EXPECT_EQ(stderr_of([&] { result = debug_printf("empty", 0, ""); }), "[empty:0] ");
    EXPECT_EQ(result, 0);
    // Standard error stays open.
    EXPECT_EQ(stderr_of([] { std::fputs("still open", stderr); }), "still open");
}

// The stream's file descriptor is closed once the call returns.
void expect_closed(int fd) {
    // Cleared so that EBADF can only come from the fcntl below. The probe works only while no
    // newly opened file has taken the same number.
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the stream's file is still open";
    EXPECT_EQ(errno, EBADF);
}

TEST_F(DebugLog, FprintfWritesToTheStreamAndClosesIt) {
    FILE *stream = std::fopen("/tmp/log.txt", "w");
    ASSERT_NE(stream, nullptr);
    // Taken before the call, since fileno must not be used on a closed stream.
    int fd = fileno(stream);
    EXPECT_EQ(debug_fprintf(stream, "store.c", 7, "saved %d of %d\n", 3, 4), 0);
    EXPECT_EQ(tr_test::read_file("/tmp/log.txt"), "[store.c:7] saved 3 of 4\n");
    expect_closed(fd);

    stream = std::fopen("/tmp/log.txt", "w");
    ASSERT_NE(stream, nullptr);
    fd = fileno(stream);
    EXPECT_EQ(debug_fprintf(stream, "store.c", 8, ""), 0);
    EXPECT_EQ(tr_test::read_file("/tmp/log.txt"), "[store.c:8] ");
    expect_closed(fd);
}

TEST_F(DebugLog, NullStreamWritesNothing) {
    int result = -1;
    std::string written = stderr_of([&] {
        // The folder is missing, so fopen returns null; the message must not go to standard error
        // instead.
        result = debug_fprintf(std::fopen("/tmp/missing/log.txt", "w"), "x.c", 1, "lost %d\n", 1);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(written, "");
    EXPECT_FALSE(tr_test::exists("/tmp/missing"));
}

#pragma GCC diagnostic pop

}  // namespace
