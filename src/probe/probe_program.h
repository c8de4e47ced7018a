// SPDX-License-Identifier: MIT
// Where the test helper program (taskrover-probe) lies: in the folder
// "taskrover" beside the file that holds the library's code, that is
// <libdir>/taskrover/taskrover-probe for the installed shared library and
// <build>/taskrover/taskrover-probe in the build tree. A program that links
// the library statically (the white-box tests) finds it beside itself the
// same way. The place is worked out once, when the library is loaded, from
// the loaded file itself: no environment variable can point the library at
// another program.
#pragma once

#include <string>

namespace taskrover {

// The helper's absolute path; empty when the library's own file could not
// be found.
const std::string &probe_program();

// The program that starts the helper with the helper's path as its first
// argument (an emulator, in a cross build's test run), or empty when the
// helper is executed directly.
const std::string &probe_launcher();

// True when the child could execute what it starts: the helper (or the
// launcher, which then reads the helper) is a regular file this process may
// execute. Otherwise false with errno ENOENT (the helper's place is unknown
// or nothing is there) or EACCES (it cannot be executed or read), or the
// error of the status call.
bool probe_program_runnable();

// White-box tests point the library at another helper (one that speaks
// another protocol version, or none at all). Not for use while tests run.
void use_probe_program_for_testing(const std::string &path);

}  // namespace taskrover
