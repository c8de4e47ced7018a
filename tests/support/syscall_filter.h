// SPDX-License-Identifier: MIT
// Seccomp filters for tests (libseccomp): one that makes the kernel look
// like Linux 3.10 to a process and everything it starts, so that a call the
// library makes without a fallback for older kernels fails the suite; and
// one that ends a process at its first attempt to mount a file system.
#pragma once

#include <string>

namespace tr_test {

// False where the tests were built without libseccomp; the functions below
// then only say so.
bool syscall_filters_built();

// From here on, for this process and every process it starts: each system
// call that Linux 3.10 lacks fails with ENOSYS; open and openat with
// O_TMPFILE fail with EISDIR (such a kernel ignores the flag's new bit and
// refuses to open a folder for writing); the fcntl commands, waitid id
// types and unshare flags of later kernels fail with EINVAL. Empty on
// success, else why the filter could not be installed.
std::string act_as_linux_3_10();

// From here on, a call that would mount a file system (mount, or the mount
// API's fsopen, fsconfig, fsmount, fspick, open_tree, move_mount) ends the
// process at once with exit status `status`. Empty on success, else why.
std::string exit_at_mount_calls(int status);

}  // namespace tr_test
