// SPDX-License-Identifier: MIT
#include "store/stale_temporaries.h"

#include <cerrno>

#include "platform/atomic_file.h"

namespace taskrover {

// Removes files only if the lock converts at once; a refused conversion has already dropped it, so
// release does nothing.
void remove_stale_temporaries_after_read(StoreLock &lock, const std::string &folder) {
    const int saved_errno = errno;
    if (lock.make_exclusive_now()) remove_stale_temporaries(folder);
    lock.release();
    errno = saved_errno;
}

}  // namespace taskrover
