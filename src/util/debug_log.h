// SPDX-License-Identifier: MIT
// Diagnostic messages for the library's callers: "[file:line] " and the
// message (see debug_printf and debug_fprintf).
#pragma once

#include <cstdarg>
#include <cstdio>

namespace taskrover {

// To standard error; returns 0.
int log_message(const char *src_file, int src_line, const char *fmt, std::va_list args);

// To stream, which is then closed; a null stream writes nothing. Returns 0.
int log_message_and_close(std::FILE *stream, const char *src_file, int src_line, const char *fmt,
                          std::va_list args);

}  // namespace taskrover
