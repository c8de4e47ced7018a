// SPDX-License-Identifier: MIT
// Line input: the non-empty lines of a stream under every separator, long
// lines in pieces, and cutting line ends off a text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "taskrover.h"

namespace {

// A stream over a copy of text; closed by the caller.
FILE *stream_of(const std::string &text) {
    FILE *f = tmpfile();
    if (!f) return nullptr;
    (void)fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

// Every line fgetline returns, then checks that the end stays the end.
std::vector<std::string> all_lines(const std::string &input, int buf_size) {
    FILE *f = stream_of(input);
    std::vector<std::string> lines;
    std::vector<char> buf(size_t(buf_size) + 8, '#');
    int n;
    while ((n = fgetline(f, buf.data(), buf_size)) >= 0) {
        EXPECT_EQ(size_t(n), std::strlen(buf.data()));
        EXPECT_LT(n, buf_size);
        lines.emplace_back(buf.data());
        if (lines.size() > 100) break;
    }
    EXPECT_EQ(fgetline(f, buf.data(), buf_size), -1);
    // Nothing is written past buf_size bytes.
    for (size_t i = size_t(buf_size); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#');
    (void)fclose(f);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(Fgetline, LinesUnderEverySeparator) {
    struct Case {
        const char *name;
        std::string input;
        int buf_size;
        Lines lines;
    };
    const Case cases[] = {
        {"crlf, no final end", "first\r\nsecond", 64, {"first", "second"}},
        {"only line feeds", "\n\n\n", 64, {}},
        {"empty input", "", 64, {}},
        {"blank lines", "a\n\n\nb\n", 64, {"a", "b"}},
        {"lone cr", "a\rb\r", 64, {"a", "b"}},
        {"vertical tab", "a\vb", 64, {"a", "b"}},
        {"backspace", "a\bb", 64, {"a", "b"}},
        {"mixed run", "\n\r\v\bx\b\v\r\ny\n\r", 64, {"x", "y"}},
        {"spaces and tabs stay", "  a b\t\n\t\n", 64, {"  a b\t", "\t"}},
        {"form feed and nul are ordinary",
         std::string("a\fb\0c\n", 6),
         64,
         {"a\fb"}},  // the NUL ends the text in buf
        {"pieces of buf_size - 1", "abcdefg\n", 4, {"abc", "def", "g"}},
        {"piece ends at a separator", "abc\ndef", 4, {"abc", "def"}},
        {"smallest buffer", "ab\ncd", 2, {"a", "b", "c", "d"}},
        {"high bytes", "\xe9t\xe9\n\xff", 64, {"\xe9t\xe9", "\xff"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_lines(c.input, c.buf_size), c.lines);
    }
}

TEST(Fgetline, ReturnsTheLengthOfEachLine) {
    FILE *f = stream_of("first\r\nsecond");
    char buf[64];
    EXPECT_EQ(fgetline(f, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(fgetline(f, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "second");
    EXPECT_EQ(fgetline(f, buf, sizeof buf), -1);
    (void)fclose(f);
}

// The separator that ends a line stays in the stream for the next reader.
TEST(Fgetline, LeavesTheLineEndUnread) {
    FILE *f = stream_of("one\r\ntwo");
    char buf[16];
    ASSERT_EQ(fgetline(f, buf, sizeof buf), 3);
    EXPECT_EQ(fgetc(f), '\r');
    (void)fclose(f);
}

TEST(Fgetline, NullArgumentsAndTinyBuffers) {
    FILE *f = stream_of("abc\n");
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(fgetline(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(fgetline(f, nullptr, 4), -1);
    EXPECT_EQ(fgetline(f, buf, 1), -1);
    EXPECT_EQ(fgetline(f, buf, 0), -1);
    EXPECT_EQ(fgetline(f, buf, -5), -1);
    EXPECT_EQ(std::string(buf, 4), "####");
    // None of these consumed input.
    EXPECT_EQ(fgetline(f, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    (void)fclose(f);
}

// An end-of-file or error indicator already set ends the input, even when
// bytes have arrived since.
TEST(Fgetline, IndicatorsAlreadySetEndTheInput) {
    char buf[16];
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetline(f, buf, sizeof buf), -1);
    ASSERT_TRUE(feof(f));
    ASSERT_EQ(pwrite(fileno(f), "late\n", 5, 0), 5);
    EXPECT_EQ(fgetline(f, buf, sizeof buf), -1);
    clearerr(f);
    EXPECT_EQ(fgetline(f, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "late");
    (void)fclose(f);

    FILE *failed = fopen("/dev/zero", "w");  // reading a write-only stream fails
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(fgetc(failed), EOF);
    ASSERT_TRUE(ferror(failed));
    EXPECT_EQ(fgetline(failed, buf, sizeof buf), -1);
    (void)fclose(failed);
}

volatile sig_atomic_t alarms = 0;
void count_alarm(int) { alarms = alarms + 1; }

// A read cut by a caller's signal handler (installed without SA_RESTART) is
// no end of the input: the lines that follow still come.
TEST(Fgetline, ASignalIsNotTheEndOfTheInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(fds[0]);
        struct timespec pause = {0, 30 * 1000 * 1000};
        const char *parts[] = {"first", "\nsec", "ond\n", "third"};
        for (const char *part : parts) {
            nanosleep(&pause, nullptr);
            if (write(fds[1], part, strlen(part)) < 0) _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    FILE *f = fdopen(fds[0], "r");
    ASSERT_NE(f, nullptr);
    struct sigaction action {
    }, saved;
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved);
    itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    alarms = 0;
    std::vector<std::string> lines;
    char buf[64];
    while (fgetline(f, buf, sizeof buf) >= 0) lines.push_back(buf);
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    signal(SIGALRM, SIG_IGN);  // discards a signal still pending
    sigaction(SIGALRM, &saved, nullptr);
    (void)fclose(f);
    int status;
    waitpid(writer, &status, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_GT(alarms, 0);
}

TEST(Remove0D0A, CutsTrailingSpaceAndControls) {
    struct Case {
        std::string text;
        std::string cut;
    };
    const Case cases[] = {
        {"name\r\n", "name"},
        {"text \t", "text"},
        {"\r\n", ""},
        {"", ""},
        {" \t lead", " \t lead"},
        {"a \x01 b\x7f\x1f ", "a \x01 b"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above 0x7f stay
        {"x\xa0", "x\xa0"},
    };
    for (const Case &c : cases) {
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back('\0');
        EXPECT_EQ(remove_0D_0A(buf.data()), int(c.cut.size())) << c.text;
        EXPECT_EQ(std::string(buf.data()), c.cut);
    }
}

}  // namespace
