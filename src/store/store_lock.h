// SPDX-License-Identifier: MIT
// The store lock: one flock on the configuration folder itself, so that
// every program using the store (the web back end, the scheduler daemon,
// scripts through the tool) sees each task file either before or after a
// change, never a change undone by another writer, and lists every task
// that is there throughout. The folder is opened read-only, so the lock
// works on a disk mounted read-only and for a caller who may only read.
//
// Writers hold it exclusively from the read of a task file to the rename of
// its new content; readers of the folder hold it shared. Waiting is bounded
// (flock itself has no time-out): a call tries without blocking, a little
// longer between tries each time, for kStoreLockWait at most.
//
// Turns are kept through two lock files inside the folder, which nobody
// but the store's writers can open: they are made mode 0600 by the first
// writer that has to wait, in a folder of mode 0700; one that others could
// open (any group or other access bit), that belongs to neither the
// folder's owner nor root, or that is no regular file is not used. No call
// ever waits for either of them.
// - A writer that has to wait holds the writers' file shared until it gets
//   in. A reader that finds it held does not join the readers inside, so
//   that they drain and the writer gets in; it stands back so until it has
//   seen a writer inside (its share refused), or for a quarter of a second
//   at most, and then takes its share beside the readers inside, writers
//   waiting or not.
// - A reader that a writer inside has kept out, or that has stood back its
//   quarter of a second, holds the readers' file shared until it gets in. A
//   writer that finds it held stays out of the store until no reader holds
//   it, for a quarter of a second at most, so that the readers get in when
//   the writer inside leaves.
// Readers and writers so take turns: a steady stream of writers cannot keep
// readers out, nor a stream of readers a writer. A process that holds one of the files and never
// goes on (stopped, or killed with a child that shares its descriptors) costs the others a quarter
// of a second each, and never shuts the store. Where the files cannot be made (a read-only disk, a
// caller without write access) or opened, calls compete for the store lock without them.
//
// Every lock is given back with flock(LOCK_UN) before its descriptor is
// closed: a child that another thread forks meanwhile shares the open file,
// and would otherwise keep the lock for as long as it lives.
#pragma once

#include <chrono>
#include <string>

#include "platform/unique_handles.h"

namespace taskrover {

enum class LockMode { kShared, kExclusive };

// How long a call waits for the store lock before it gives up with its
// failure value and errno EWOULDBLOCK.
constexpr std::chrono::milliseconds kStoreLockWait{3000};

// How long a caller lets the other kind go first (see above): longer than
// a writer takes (a few ms), short against the whole wait.
constexpr std::chrono::milliseconds kStoreLockDeferral{250};

class StoreLock {
public:
    StoreLock() = default;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    ~StoreLock() { release(); }

    // Takes the lock of folder (a path with or without its final '/').
    // False when the folder cannot be opened (errno from open: ENOENT for a
    // missing folder) or the wait ran out (errno EWOULDBLOCK). A file
    // system without flock gives true without a lock, as before locking.
    // On success errno is as it was.
    bool take(const std::string &folder, LockMode mode,
              std::chrono::milliseconds wait = kStoreLockWait);

    // The lock of the folder a file lies in.
    bool take_for_file(const std::string &file_path, LockMode mode,
                       std::chrono::milliseconds wait = kStoreLockWait);

    // Turns a shared lock into an exclusive one if that can be had without
    // waiting. The change is not atomic: true when the lock is exclusive
    // now; false when it could not be had, and then no lock is held any
    // longer (nor on a file system without flock).
    bool make_exclusive_now();

    // Gives the lock back (flock(LOCK_UN), then close); also done when the
    // object goes.
    void release();

private:
    UniqueFd folder_;
};

}  // namespace taskrover
