// SPDX-License-Identifier: MIT
// A stand-in for the kernel's CIFS client, for test programs on a kernel
// without one. The test program defines mount() and umount2() itself; its
// definitions take the place of the C library's for the whole process, the
// shared library's calls included. Every call is recorded. Calls of any
// other file system type go straight to the kernel (the sandbox mounts its
// tmpfs this way); a "cifs" mount of a share that the test registered bind
// mounts the share's folder read-only on the mount point, so the code under
// test sees real files through a real mount, and a real unmount detaches it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cifs_stand_in {

struct Call {
    std::string function;  // "mount" or "umount2"
    std::string source;    // mount only
    std::string target;
    std::string type;  // mount only
    unsigned long flags = 0;
    std::string options;  // mount only
    bool operator==(const Call &other) const;
};
std::ostream &operator<<(std::ostream &out, const Call &call);

Call mount_call(const std::string &source, const std::string &target, const std::string &type,
                unsigned long flags, const std::string &options);
Call umount2_call(const std::string &target, int flags);

// Forgets the registered shares and the recorded calls.
void reset();

// Registers the share //HOST/SHARE, served from folder, for one user and
// password; user "guest" with an empty password makes a guest share. The
// shares are also written to a file in /tmp, so that the library's test
// helper built with this stand-in (tests/taskrover/taskrover-probe, which
// the white-box test programs start) serves them too; its calls are
// recorded only in its own process.
void add_share(const std::string &unc, const std::string &folder, const std::string &user,
               const std::string &password);

// Every call since the last reset(), in order.
const std::vector<Call> &calls();

// The options as the CIFS client reads them: split at single commas, a
// doubled comma being one literal comma; nullopt for an unknown option.
std::optional<std::map<std::string, std::string>> parse_options(const std::string &options);

// Mount points below prefix, as /proc/self/mountinfo lists them.
std::vector<std::string> mounts_under(const std::string &prefix);

}  // namespace cifs_stand_in
