// SPDX-License-Identifier: MIT
// Names of the library's own in the scratch folder. Root's /tmp/taskrover
// may be open to every local user (sticky, mode 1777): then anyone may make
// a free name there first, and rename or replace her own entries at any
// moment; the sticky bit only keeps her from renaming or removing the
// entries of others. So every name the library uses there is one it makes
// itself, exclusively (O_EXCL, link, mkdir), or one that already holds an
// entry of the caller's own of the kind the library makes; anything else at
// the name counts as taken, and the operation fails. No other user can
// rename or replace an entry of the caller's own, so a name found holding
// one keeps it, and a path that passes through it stays the caller's.
// Entries are opened without following a link and checked on the
// descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_handles.h"

namespace taskrover {

// What a name holds for the library, seen without following a link.
enum class NameUse {
    kFree,   // nothing stands there
    kOurs,   // an entry of the caller's own, of the kind the library makes there
    kTaken,  // anything else: another user's entry, a link, an entry of another kind
};

// For a file: ours is a regular file of the caller's own (effective uid).
NameUse file_name_use(int folder_fd, const char *name);
// For a folder: ours is a folder of the caller's own that group and others
// may not write.
NameUse folder_name_use(int folder_fd, const char *name);

// True when name is short enough for an entry of the scratch folder (the
// longest name its file system takes); false with errno ENAMETOOLONG.
bool fits_scratch_folder(const std::string &name);

// Writes content as the scratch folder's file name, whole or not at all: a
// reader sees no file, the earlier one or the whole new one. The content
// goes to a temporary file that is made exclusively and held locked, which
// then takes the name: by link where the name is free (a name that appears
// meanwhile is not replaced), by rename where it holds a regular file of the
// caller's own. The file gets the rights of an ordinary create with mode
// (0666 unless asked otherwise) less the umask. False when the folder fails
// its check, the name is taken (EEXIST) or the file cannot be written. A
// verdict in /tmp is not meant to outlive a power cut, so nothing is synced.
bool write_scratch_file(const std::string &name, std::string_view content, mode_t mode = 0666);

// The same write for code that may make system calls only (the forked copy
// of a multi-threaded caller): the paths are made beforehand, and the
// scratch folder's check is the preparer's.
struct PreparedScratchFile {
    std::string path;       // the entry's path in the scratch folder
    std::string temporary;  // the temporary file's path beside it
};
PreparedScratchFile prepare_scratch_file(const std::string &name);
bool write_prepared_scratch_file(const PreparedScratchFile &file, const char *content,
                                 size_t length) noexcept;

// The first max_bytes bytes (at most) of the scratch folder's file name,
// read only from a file the library would have made: a regular file of the
// caller's own or of root's, with no other name (a hard link could show
// another file's content under this one). False for anything else at the
// name (errno ENOENT), as for a missing file.
bool read_scratch_file(const std::string &name, std::string &content, size_t max_bytes);

// Removes the scratch folder's entry name, never through a link. False,
// with errno, when it cannot be removed (a missing entry included).
bool remove_scratch_file(const std::string &name);

// A folder of the caller's own at name in folder_fd, held by descriptor:
// made now with mode 0700 whatever the umask, or one that stands there
// already and is ours (folder_name_use). made tells which. Empty, with errno
// EEXIST, when the name is taken.
UniqueFd own_folder_at(int folder_fd, const char *name, bool &made);

}  // namespace taskrover
