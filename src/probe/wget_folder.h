// SPDX-License-Identifier: MIT
// The private folder of one source test's wget runs, and what becomes of the
// folders of tests that were killed. /tmp is RAM on the device, and a killed
// test (the tool's time-out, a SIGKILL of the test process or its group)
// runs no destructor, so every test removes what killed tests left, as the
// store removes stale temporary files:
// - a test makes its folder /tmp/taskrover-wget.XXXXXX (mkdtemp, 0700) and
//   holds an exclusive flock on it for as long as it lives;
// - before it makes its own, a test removes every folder of that name form
//   that the caller owns and no test holds locked, with the files in it.
//   Links and files of that name, other users' folders and folders of other
//   names are left alone, and nothing is followed through a link.
#pragma once

#include <memory>
#include <string>

#include "platform/unique_handles.h"

namespace taskrover {

// True for the name a test's folder has in /tmp: "taskrover-wget." and the
// six characters mkdtemp puts in place of XXXXXX.
bool is_wget_folder_name(const char *name);

// Removes the caller's folders in /tmp that no living test holds.
void remove_stale_wget_folders();

class WgetFolder {
public:
    // A new folder, made and locked; null when none can be made.
    static std::unique_ptr<WgetFolder> claim();
    // Removes the folder and its files, then gives up the lock.
    ~WgetFolder();
    WgetFolder(const WgetFolder &) = delete;
    WgetFolder &operator=(const WgetFolder &) = delete;

    const std::string &path() const { return path_; }

private:
    WgetFolder();
    std::string path_;  // the mkdtemp pattern until the folder is made
    UniqueFd folder_;   // open and locked once the folder is ours
};

// White-box tests run fn between the making of a folder and its lock (as
// another process's sweep may); null for none. Not for use while tests run.
void run_before_wget_folder_lock_for_testing(void (*fn)(const char *folder));

}  // namespace taskrover
