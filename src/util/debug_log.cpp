// SPDX-License-Identifier: MIT
// Diagnostic messages for the library's callers, headed by the source
// position they come from: "[file:line] " and the message, no line end added.
#include "util/debug_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/c_boundary.h"
#include "platform/unique_handles.h"
#include "taskrover.h"

namespace taskrover {
namespace {

// The prefix and the message as one locked write, so that messages of two
// threads on one stream do not interleave. The format attribute lets the
// compiler check the callers' formats instead of warning about this one.
__attribute__((format(printf, 4, 0))) void write_message(std::FILE *stream, const char *src_file,
                                                         int src_line, const char *fmt,
                                                         std::va_list args) {
    flockfile(stream);
    std::fprintf(stream, "[%s:%d] ", src_file ? src_file : "(null)", src_line);
    if (fmt) std::vfprintf(stream, fmt, args);
    funlockfile(stream);
}

}  // namespace

int log_message(const char *src_file, int src_line, const char *fmt, std::va_list args) {
    write_message(stderr, src_file, src_line, fmt, args);
    return 0;
}

// Takes the stream over and closes it, so that a caller can pass fopen()'s
// result straight in; a null stream (a failed fopen) writes nothing.
int log_message_and_close(std::FILE *stream, const char *src_file, int src_line, const char *fmt,
                          std::va_list args) {
    UniqueFile owned(stream);  // closed on every way out, a failed write included
    if (!owned) return 0;
    write_message(owned.get(), src_file, src_line, fmt, args);
    return 0;
}

}  // namespace taskrover

extern "C" {

// The variadic functions hand their arguments on as a va_list; that is all
// they do besides the one guarded call.
int debug_printf(const char *src_file, int src_line, const char *fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    int result = taskrover::guarded(0, [&] {
        return taskrover::log_message(src_file, src_line, fmt, args);
    });
    va_end(args);
    return result;
}

int debug_fprintf(FILE *stream, const char *src_file, int src_line, const char *fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    int result = taskrover::guarded(0, [&] {
        return taskrover::log_message_and_close(stream, src_file, src_line, fmt, args);
    });
    va_end(args);
    return result;
}

}  // extern "C"
