// SPDX-License-Identifier: MIT
// A configuration folder filled with task files, shared by the benchmarks.
#pragma once

#include <string>
#include <vector>

namespace bench {

// "/mnt/HD_a4/.systemfile/schedcfgs/"
extern const char kStoreFolder[];
constexpr const char *kOwner = "alice";

// Makes the folder hold exactly count task files written by the library
// (owned by kOwner, schedule type 1) and points the library at it. Returns
// the file names in listing order.
const std::vector<std::string> &fill_store(int count);

// The scratch folder of the result files and the pipe.
void make_scratch_folder();

}  // namespace bench
