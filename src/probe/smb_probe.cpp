// SPDX-License-Identifier: MIT
// The SMB source test: mount the share read-only for a moment on a mount
// point of its own in the scratch folder, look at the target, unmount and
// remove the mount point again.
#include "probe/smb_probe.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/beneath.h"
#include "platform/c_boundary.h"
#include "platform/scratch_folder.h"
#include "platform/unique_handles.h"
#include "probe/smb_path.h"
#include "probe/verdict.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr const char *kFileSystemType = "cifs";
constexpr unsigned long kMountFlags = MS_RDONLY | MS_MANDLOCK;  // 65
constexpr int kUnmountFlags = MNT_FORCE | MNT_DETACH;           // 3
constexpr size_t kOptionsMax = 255;

// The mount options for user, or nullopt when they cannot be written
// faithfully: a comma in the user name would end the user= value and start
// an option of the caller's choosing, and the options have a 255-character
// limit.
std::optional<std::string> mount_options(const char *user, const std::string &doubled_password) {
    std::string options;
    if (user != nullptr && *user != '\0') {
        if (std::strchr(user, ',') != nullptr) return std::nullopt;
        options = std::string("iocharset=utf8,user=") + user + ",pass=" + doubled_password;
    } else {
        options = "iocharset=utf8,user=guest,pass=";
    }
    if (options.size() > kOptionsMax) return std::nullopt;
    return options;
}

// The verdict speaks only of what lies beneath the mount: a ".." that
// climbs above the share and a link that leads out of it (to the local
// /etc, say) are not followed, and the test fails as for a missing target.
// A final link is never followed.
test_result verdict_for(const std::string &mount_point, const std::string &share_path,
                        int dl_type) {
    UniqueFd share(::open(mount_point.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!share) return kFailedVerdict;
    UniqueFd target = open_beneath(share.get(), share_path);
    struct stat st;
    if (!target || ::fstat(target.get(), &st) != 0) return kFailedVerdict;
    return verdict_of(st, dl_type);
}

// The test's mount point, and the share while it is mounted there. The
// owner is made before either exists, so that each is undone on every way
// out from the moment it is there: the share is detached, then the mount
// point removed, when it is an empty real folder (rmdir never follows a
// link).
class MountPoint {
public:
    explicit MountPoint(std::string path) : path_(std::move(path)) {}
    MountPoint(const MountPoint &) = delete;
    MountPoint &operator=(const MountPoint &) = delete;
    ~MountPoint() {
        if (mounted_) detach();
        struct stat st;
        if (taken_ && ::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ::rmdir(path_.c_str());
    }

    const std::string &path() const { return path_; }
    // The folder at the path is the test's from here on, to remove.
    void take() { taken_ = true; }
    // Detaches whatever is mounted there (what an earlier test left).
    void detach() const { ::umount2(path_.c_str(), kUnmountFlags); }
    // Mounts source there; a share that is mounted is detached when the
    // owner goes.
    bool mount(const std::string &source, const std::string &options) {
        mounted_ = ::mount(source.c_str(), path_.c_str(), kFileSystemType, kMountFlags,
                           options.c_str()) == 0;
        return mounted_;
    }

private:
    std::string path_;
    bool taken_ = false;
    bool mounted_ = false;
};

}  // namespace

test_result probe_smb(const char *id, const char *smb_path, int dl_type, const char *user,
                      const char *password) {
    if (id == nullptr || smb_path == nullptr || std::strchr(id, '/') != nullptr)
        return kFailedVerdict;
    smb_path_parts parts;
    if (!split_smb_path(smb_path, parts)) return kFailedVerdict;

    const std::string source = std::string("//") + parts.host + "/" + parts.share;
    MountPoint mount_point(std::string(TASKROVER_MOUNT_POINT_PREFIX) + id);
    const char *path = mount_point.path().c_str();

    // Mounting is safe only where no other user can swap the mount point for
    // a link between the check and the mount.
    if (!scratch_folder_usable()) return kFailedVerdict;
    // A link or file planted where the mount point belongs must not lead the
    // mount, the unmounts or the removal anywhere else: the test stops
    // untouched.
    struct stat st;
    if (::lstat(path, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return kFailedVerdict;
        mount_point.detach();  // left behind by an earlier test of this id
    } else {
        ::mkdir(path, 0777);
    }
    mount_point.take();

    if (password == nullptr) return kFailedVerdict;
    const std::string doubled_password = doubled_commas(password);
    mount_point.detach();

    std::optional<std::string> options = mount_options(user, doubled_password);
    if (!options || !mount_point.mount(source, *options)) return kFailedVerdict;
    return verdict_for(mount_point.path(), parts.share_path, dl_type);
}

}  // namespace taskrover

extern "C" {

test_result test_smb_conn(const char *id, const char *smb_path, int dl_type, const char *user,
                          const char *password) {
    return taskrover::guarded(taskrover::kFailedVerdict, [&] {
        return taskrover::probe_smb(id, smb_path, dl_type, user, password);
    });
}

}  // extern "C"
