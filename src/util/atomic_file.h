// Replacing a file so that a reader, a crash or a full disk never leaves
// half of it: the new content goes to a temporary file in the same folder
// (created exclusively), which is then renamed over the old name.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace taskrover {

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

}  // namespace taskrover
