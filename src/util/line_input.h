// SPDX-License-Identifier: MIT
// Line input for reading the output of programs.
#pragma once

#include <cstdio>

namespace taskrover {

// The next non-empty line of stream without its separators (LF, CR, VT, BS)
// into buf; its length, or -1 at the end of input or on an error (see
// fgetline).
int read_line(FILE *stream, char *buf, int buf_size);

// Cuts trailing white space and control characters of text in place; the
// new length, or -1 for a null text (see remove_0D_0A).
int cut_trailing_space_and_controls(char *text);

}  // namespace taskrover
