// Test sandbox: every test program runs in private mount and network
// namespaces, with fresh tmpfs over /mnt and /tmp and only loopback up, so
// tests build their own disks, pipes and servers and never see or change the
// machine's real folders or send a packet beyond it.
#pragma once

#include <string>

namespace tr_test {

// Enters the namespaces and mounts the tmpfs; called by the shared main()
// before any test runs. Exits the process when the sandbox cannot be built,
// so that no test ever runs against the real /mnt or /tmp.
void enter_sandbox(int argc, char **argv);

// True once enter_sandbox has succeeded in this process.
bool in_sandbox();

// Removes everything under dir that lies on dir's own file system (mounts
// below it, such as a preserved build tree, are left alone).
void clear_tree(const std::string &dir);

// Fresh state for one test: /mnt and /tmp emptied, the configuration folder
// path forgotten.
void reset_state();

}  // namespace tr_test
