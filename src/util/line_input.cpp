// SPDX-License-Identifier: MIT
// Line input for reading the output of programs: the next non-empty line of
// a stream, and cutting the line end off a text.
#include "util/line_input.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/c_boundary.h"
#include "taskrover.h"

namespace taskrover {
namespace {

// LF, CR, VT and BS each end a line; a run of them, in any mix, is one
// break, so CR LF pairs and blank lines never yield an empty line.
inline bool is_line_separator(int c) { return c == '\n' || c == '\r' || c == '\v' || c == '\b'; }

// Holds the stream's lock for the whole line, so that each byte can be
// read with the cheap unlocked call.
class StreamLock {
public:
    explicit StreamLock(FILE *stream) : stream_(stream) { flockfile(stream_); }
    ~StreamLock() { funlockfile(stream_); }
    StreamLock(const StreamLock &) = delete;
    StreamLock &operator=(const StreamLock &) = delete;

private:
    FILE *stream_;
};

// The next byte, or EOF at the end of input or after a read error. A read
// cut short by a signal handler (EINTR) is no end of the input: the error
// indicator it set is cleared and the read tried again, so a caller's
// signals never shorten what is read.
// The caller's errno is left as it was unless a real read error sets it.
int next_byte(FILE *stream) {
    const int saved_errno = errno;
    for (;;) {
        errno = 0;
        int c = getc_unlocked(stream);
        if (c == EOF && ferror_unlocked(stream) && errno == EINTR) {
            clearerr_unlocked(stream);
            continue;
        }
        if (c != EOF || !ferror_unlocked(stream)) errno = saved_errno;
        return c;
    }
}

}  // namespace

int read_line(FILE *stream, char *buf, int buf_size) {
    // Below two bytes there is no room for a byte of text and its NUL.
    if (stream == nullptr || buf == nullptr || buf_size < 2) return -1;
    StreamLock lock(stream);
    if (feof_unlocked(stream) || ferror_unlocked(stream)) return -1;

    int c;
    do {
        c = next_byte(stream);
    } while (c != EOF && is_line_separator(c));
    if (c == EOF) return -1;

    int length = 0;
    const int capacity = buf_size - 1;
    for (;;) {
        buf[length++] = char(c);
        if (length == capacity) break;
        c = next_byte(stream);
        if (c == EOF) break;
        if (is_line_separator(c)) {
            // Left for the next call, which skips it.
            ungetc(c, stream);
            break;
        }
    }
    buf[length] = '\0';
    if (ferror_unlocked(stream)) return -1;
    // A NUL byte read from the stream ends the text that the caller sees.
    return int(strnlen(buf, size_t(length)));
}

int cut_trailing_space_and_controls(char *text) {
    if (text == nullptr) return -1;
    size_t length = std::strlen(text);
    while (length > 0) {
        unsigned char last = static_cast<unsigned char>(text[length - 1]);
        if (!std::isspace(last) && !std::iscntrl(last)) break;
        text[--length] = '\0';
    }
    return int(length);
}

}  // namespace taskrover

extern "C" {

int fgetline(FILE *stream, char *buf, int buf_size) {
    return taskrover::guarded(-1, [&] { return taskrover::read_line(stream, buf, buf_size); });
}

int remove_0D_0A(char *text) {
    return taskrover::guarded(-1, [&] { return taskrover::cut_trailing_space_and_controls(text); });
}

}  // extern "C"
