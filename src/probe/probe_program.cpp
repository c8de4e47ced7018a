// SPDX-License-Identifier: MIT
#include "probe/probe_program.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/c_boundary.h"
#include "platform/unique_handles.h"

#ifndef TASKROVER_PROBE_LAUNCHER
#define TASKROVER_PROBE_LAUNCHER ""
#endif

namespace taskrover {
namespace {

constexpr const char *kProbeRelativePath = "taskrover/taskrover-probe";

// The file this code was loaded from: the shared library, or the program
// itself when the code was linked into it. The loader may hold a relative
// name (a relative LD_LIBRARY_PATH entry, a dlopen of "./lib..."), so it is
// made absolute now, while the working folder is still the one it was
// found from.
std::string own_file() {
    Dl_info info;
    struct link_map *map = nullptr;
    if (::dladdr1(reinterpret_cast<void *>(&own_file), &info, reinterpret_cast<void **>(&map),
                  RTLD_DL_LINKMAP) == 0)
        return "";
    const char *name = map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0'
                           ? map->l_name
                           : "/proc/self/exe";  // the main program has no name of its own
    MallocPtr<char> absolute(::realpath(name, nullptr));
    return absolute ? std::string(absolute.get()) : std::string();
}

std::string locate_probe_program() {
    std::string file = own_file();
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "";
    return file.substr(0, slash + 1) + kProbeRelativePath;
}

std::string &probe_program_slot() {
    static std::string path = guarded(std::string(), locate_probe_program);
    return path;
}

// Computed when the library is loaded, before the caller can change its
// working folder (a relative loader name resolves against it).
[[maybe_unused]] const bool g_located_at_load = !probe_program_slot().empty();

}  // namespace

const std::string &probe_program() { return probe_program_slot(); }

const std::string &probe_launcher() {
    static const std::string launcher = TASKROVER_PROBE_LAUNCHER;
    return launcher;
}

namespace {

// A regular file that this process may open as mode asks (X_OK, R_OK),
// judged with its effective ids as execve judges them.
bool usable_file(const std::string &path, int mode) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

}  // namespace

bool probe_program_runnable() {
    if (probe_program().empty()) {
        errno = ENOENT;
        return false;
    }
    if (probe_launcher().empty()) return usable_file(probe_program(), X_OK);
    return usable_file(probe_launcher(), X_OK) && usable_file(probe_program(), R_OK);
}

void use_probe_program_for_testing(const std::string &path) { probe_program_slot() = path; }

}  // namespace taskrover
