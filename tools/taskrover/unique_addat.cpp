/*
 * Turns the clock into a task file name and counts upward until an exclusive create succeeds; the
 * destructor undoes that create unless keep() was called.
 */
#include "unique_addat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli_error.h"
#include "store_location.h"

namespace taskrover_cli {

ClaimedTaskFile::ClaimedTaskFile(const std::string &folder) {
    using namespace std::chrono;
    unsigned long long candidate = static_cast<unsigned long long>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    for (int attempt = 0; attempt < 100000; ++attempt, ++candidate) {
        std::string name = task_file_name(candidate);
        // No separator is inserted between the two parts.
        std::string path = folder + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            addat_ = candidate;
            name_ = name;
            path_ = path;
            return;
        }
        // Only a taken name justifies the next number; a missing folder, for example, would fail
        // for every candidate.
        if (errno != EEXIST)
            throw Failure("cannot create a task file in " + printable(folder) + ": " +
                          std::strerror(errno));
    }
    throw Failure("no free task file name in " + printable(folder));
}

ClaimedTaskFile::~ClaimedTaskFile() {
    // Removal goes by path, so call keep() once the real task file has replaced the empty one, or
    // that is deleted.
    if (!kept_ && !path_.empty()) unlink(path_.c_str());
}

}  // namespace taskrover_cli
