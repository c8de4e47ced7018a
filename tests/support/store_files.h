// SPDX-License-Identifier: MIT
// Disks, task records and task file names as the tests and the benchmarks
// make them; free of the test framework, so that the benchmarks' plain
// driver (built for the device too) can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace tr_test {

void mkdir_p(const std::string &path, mode_t mode = 0755);
// "/mnt/HD_<letter>4/"; with_systemfile also creates its ".systemfile".
std::string make_disk(char letter, bool with_systemfile = true);
// Creates disk a with its configuration folder and returns the folder path
// ("/mnt/HD_a4/.systemfile/schedcfgs/").
std::string make_store();

// Sets a fixed-size text field of a record: text cut to the field's room
// less the terminating zero, the rest of the field zero.
void put(char *field, size_t width, const std::string &text);
template <size_t N>
void put(char (&field)[N], const std::string &text) {
    put(field, N, text);
}

// The name of the task file of the task added at addat: twenty decimal
// digits, then ".xml". The one place the tests spell the name out.
std::string task_file_name(uint64_t addat);

}  // namespace tr_test
