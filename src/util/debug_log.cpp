// SPDX-License-Identifier: MIT
// Diagnostic messages for the library's callers, headed by the source
// position they come from: "[file:line] " and the message, no line end added.
#include <cstdarg>
#include <cstdio>

#include "taskrover.h"
#include "platform/c_boundary.h"

namespace taskrover {
namespace {

// The prefix and the message as one locked write, so that messages of two
// threads on one stream do not interleave. The format attribute lets the
// compiler check the callers' formats instead of warning about this one.
__attribute__((format(printf, 4, 0)))
void write_message(std::FILE *stream, const char *src_file, int src_line, const char *fmt,
                   std::va_list args) {
    flockfile(stream);
    std::fprintf(stream, "[%s:%d] ", src_file ? src_file : "(null)", src_line);
    if (fmt) std::vfprintf(stream, fmt, args);
    funlockfile(stream);
}

}  // namespace
}  // namespace taskrover

extern "C" {

TASKROVER_API int debug_printf(const char *src_file, int src_line, const char *fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    taskrover::guarded(0, [&] {
        taskrover::write_message(stderr, src_file, src_line, fmt, args);
        return 0;
    });
    va_end(args);
    return 0;
}

// Takes the stream over and closes it, so that a caller can pass fopen()'s
// result straight in; a null stream (a failed fopen) writes nothing.
TASKROVER_API int debug_fprintf(FILE *stream, const char *src_file, int src_line, const char *fmt,
                                ...) {
    if (!stream) return 0;
    std::va_list args;
    va_start(args, fmt);
    taskrover::guarded(0, [&] {
        taskrover::write_message(stream, src_file, src_line, fmt, args);
        return 0;
    });
    va_end(args);
    (void)std::fclose(stream);
    return 0;
}

}  // extern "C"
