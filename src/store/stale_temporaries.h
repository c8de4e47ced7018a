// SPDX-License-Identifier: MIT
// What killed writers leave in the store: named temporary files, most of
// them holding hex-coded passwords (mode 0600, the writer's own). The next
// write into the folder removes them; so does a read of the folder that saw
// one, so that a store that is only read for a while does not keep them.
// The read does it after it has read, and only when the exclusive lock can
// be had without waiting: it never keeps another reader or a writer out for
// the sake of the clean-up, which a later read or write then does.
#pragma once

#include <string>

#include "store/store_lock.h"

namespace taskrover {

// Called with the shared lock of folder held, when the read is done: turns
// it into the exclusive lock if that can be had at once and removes what no
// writer holds, then gives the lock back. errno is as it was.
void remove_stale_temporaries_after_read(StoreLock &lock, const std::string &folder);

}  // namespace taskrover
