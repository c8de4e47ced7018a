#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "util/descriptors.h"
#include "util/path.h"
#include "util/unique_handles.h"

namespace taskrover {
namespace {

mode_t current_umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Removes the temporary file unless the rename has taken it over. It only
// points at the name, so that taking charge of the file allocates nothing
// and cannot fail once the file exists.
class TemporaryFile {
public:
    explicit TemporaryFile(const char *path) noexcept : path_(path) {}
    ~TemporaryFile() {
        if (path_) ::unlink(path_);
    }
    void committed() { path_ = nullptr; }

private:
    const char *path_;
};

}  // namespace

bool write_file_atomically(const std::string &path, std::string_view content,
                           const AtomicWriteOptions &options) {
    std::string folder = parent_folder(path);
    // The temporary name is hidden and never contains ".xml", so that task
    // listings and counts do not see a save in progress.
    std::string pattern = folder + "/.taskrover-tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return false;
    TemporaryFile temporary(name.data());

    mode_t mode = options.mode & 07777;
    if (options.apply_umask) mode &= ~current_umask();
    struct stat old;
    bool keep = options.keep_existing_owner_and_mode && ::stat(path.c_str(), &old) == 0;
    if (keep) {
        mode = old.st_mode & 07777;
        // The new file must be the old one's in every respect: when its
        // owner or group cannot be given to the new file, the update fails
        // rather than quietly handing the task to the caller.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
            return false;
    }
    if (::fchmod(fd.get(), mode) != 0) return false;
    if (!write_all(fd.get(), content)) return false;
    if (options.durable && ::fsync(fd.get()) != 0) return false;
    if (!fd.close()) return false;
    if (::rename(name.data(), path.c_str()) != 0) return false;
    temporary.committed();
    if (options.durable) {
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) ::fsync(dir.get());
    }
    return true;
}

}  // namespace taskrover
