// SPDX-License-Identifier: MIT
#include "store_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "taskrover.h"

namespace tr_test {

// Makes the folders and record fields the tests start from; make_store builds on make_disk, and
// both on mkdir_p. mkdir_p cuts the path at each slash and at its end, so "/mnt/HD_a4/" gives
// /mnt, /mnt/HD_a4 and the whole path. EEXIST passes, which lets calls overlap; other errors
// throw.
void mkdir_p(const std::string &path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
        }
    }
}

std::string make_disk(char letter, bool with_systemfile) {
    std::string root = std::string("/mnt/HD_") + letter + "4/";
    mkdir_p(root);
    if (with_systemfile) mkdir_p(root + ".systemfile");
    return root;
}

std::string make_store() {
    std::string dir = make_disk('a') + TASKROVER_CONFIG_SUBFOLDER;
    // Only folders still missing get 0700; make_disk has already made .systemfile with 0755.
    mkdir_p(dir, 0700);
    return dir;
}

void put(char *field, size_t width, const std::string &text) {
    std::memset(field, 0, width);
    // Stopping at width - 1 keeps the last zero from memset; width must be at least 1.
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

std::string task_file_name(uint64_t addat) {
    char name[32];
    std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT,
                  static_cast<unsigned long long>(addat));
    return name;
}

}  // namespace tr_test
