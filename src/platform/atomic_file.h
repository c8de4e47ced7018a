// SPDX-License-Identifier: MIT
// Replacing a file so that a reader, a crash or a full disk never leaves
// half of it: the new content goes to a temporary file in the same folder,
// which then takes the file's name. A file that does not exist yet is made
// unnamed where the kernel can (O_TMPFILE, then linked), so that a kill
// leaves nothing; a replacement needs a named temporary file (a link cannot
// replace a name), created exclusively, locked by its writer (flock) until
// it is renamed over the old name. Every write first removes the temporary
// files of the folder that no writer holds locked: those a killed writer
// left.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace taskrover {

// The name of every temporary file a write makes begins so: hidden and
// never containing ".xml", so that task listings and counts do not see a
// save in progress.
inline constexpr char kTemporaryPrefix[] = ".taskrover-tmp-";

struct AtomicWriteOptions {
    // Access rights of the new file. Applied exactly (the umask does not
    // narrow them) unless apply_umask is set.
    mode_t mode = 0600;
    bool apply_umask = false;
    // Give the new file the owner, group and mode of the file it replaces
    // (when there is one) instead of mode.
    bool keep_existing_owner_and_mode = false;
    // fsync the file before the rename and the folder after it, so that the
    // new content survives a power cut once the call has returned.
    bool durable = true;
};

// Writes content to path atomically. True on success; on failure the old
// file (if any) is whole and no temporary file is left. A symbolic link at
// path is replaced by the new file, never followed.
bool write_file_atomically(const std::string &path, std::string_view content,
                           const AtomicWriteOptions &options);

// Removes the temporary files of folder that no writer holds: regular files
// under the temporary name that this process may open and can lock
// (LOCK_EX | LOCK_NB). Links and other kinds of file are left alone.
void remove_stale_temporaries(const std::string &folder);

// True for a name that the writer gives its temporary files.
bool is_temporary_name(const char *name);

}  // namespace taskrover
