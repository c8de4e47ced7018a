// SPDX-License-Identifier: MIT
// Test sandbox: every test program runs in private mount and network
// namespaces, with fresh tmpfs over /mnt and /tmp and only loopback up, so
// tests build their own disks, pipes and servers and never see or change the
// machine's real folders or send a packet beyond it.
#pragma once

#include <string>

namespace tr_test {

// Enters the namespaces and mounts the tmpfs; called by the shared main()
// before any test runs. Where the namespaces cannot be entered at all (a
// package build in a chroot or container that forbids them), it returns
// with sandbox_unavailable() saying why, and main() skips every test; any
// later failure exits the process. Either way no test ever runs against the
// real /mnt or /tmp.
void enter_sandbox(int argc, char **argv);

// True once enter_sandbox has succeeded in this process.
bool in_sandbox();

// True when tests may give files to other users and become them: the
// sandbox was entered as root. Entered through a user namespace (an
// unprivileged package build), only the caller's own ids exist.
bool other_users_available();

// Why the namespaces could not be entered, or null when they were (or
// enter_sandbox has not run).
const char *sandbox_unavailable();

// Removes everything under dir that lies on dir's own file system (mounts
// below it, such as a preserved build tree, are left alone).
void clear_tree(const std::string &dir);

// Fresh state for one test: /mnt and /tmp emptied, the configuration folder
// path forgotten.
void reset_state();

}  // namespace tr_test
