// SPDX-License-Identifier: MIT
// The SMB source test: mount the share read-only for a moment on a mount
// point of its own in the scratch folder, look at the target, unmount and
// remove the mount point again.
#include "probe/smb_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/beneath.h"
#include "platform/c_boundary.h"
#include "platform/scratch_entry.h"
#include "platform/scratch_folder.h"
#include "platform/unique_handles.h"
#include "probe/probe_reason.h"
#include "probe/smb_path.h"
#include "probe/verdict.h"
#include "taskrover.h"

namespace taskrover {
namespace {

constexpr const char *kFileSystemType = "cifs";
constexpr unsigned long kMountFlags = MS_RDONLY | MS_MANDLOCK;  // 65
// Forced and lazy; and a link at the path is never followed, should one
// ever stand where the mount point was.
constexpr int kUnmountFlags = MNT_FORCE | MNT_DETACH | UMOUNT_NOFOLLOW;  // 11
constexpr size_t kOptionsMax = 255;
// The folder inside the test's private folder that the share is mounted on.
constexpr const char kShareFolder[] = "share";

// The name part of TASKROVER_MOUNT_POINT_PREFIX, after the scratch folder's
// path.
constexpr size_t kFolderPart = sizeof TASKROVER_SCRATCH_FOLDER;  // the folder and its '/'
static_assert(sizeof TASKROVER_MOUNT_POINT_PREFIX > kFolderPart,
              "mount points lie in the scratch folder");
constexpr const char *kMountPointNamePrefix = TASKROVER_MOUNT_POINT_PREFIX + kFolderPart;

std::string mount_point_name(const char *id) { return std::string(kMountPointNamePrefix) + id; }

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
ProbeOutcome verdict_for(int share_fd, const std::string &share_path, int dl_type) {
    UniqueFd target = open_beneath(share_fd, share_path);
    struct stat st;
    if (!target || ::fstat(target.get(), &st) != 0)
        return failed_because(errno == EXDEV ? ProbeReason{ReasonKind::kOutsideShare, 0, ""}
                                             : reason_for_errno(errno));
    return outcome_of(st, dl_type);
}

// An IPv4 address in dotted form, as parse_smb_path leaves a host that the
// name query answered.
bool is_ipv4_address(const char *host) {
    struct in_addr address;
    return ::inet_pton(AF_INET, host, &address) == 1;
}

// The test's mount point: a private folder of its own in the scratch folder
// (sched_test_mp_<id>, mode 0700), and beneath it the folder the share is
// mounted on. In a scratch folder that others may write into, another user
// cannot rename or replace a folder of the caller's, nor reach into a 0700
// one: the paths below the private folder stay the test's own, for the
// mount, the unmounts and the look at the share, and no one else sees the
// share while it is mounted. The owner is made before either folder, so
// that each is undone on every way out from the moment it is there: the
// share detached, then both folders removed when they are empty.
class MountPoint {
public:
    MountPoint(UniqueFd scratch, std::string name)
        : scratch_(std::move(scratch)),
          name_(std::move(name)),
          path_(std::string(kScratchFolder) + "/" + name_),
          share_path_(path_ + "/" + kShareFolder) {}
    MountPoint(const MountPoint &) = delete;
    MountPoint &operator=(const MountPoint &) = delete;
    ~MountPoint() {
        if (mounted_) detach();
        if (private_ && share_taken_) ::unlinkat(private_.get(), kShareFolder, AT_REMOVEDIR);
        if (taken_) ::unlinkat(scratch_.get(), name_.c_str(), AT_REMOVEDIR);
    }

    // Makes the private folder and the share's folder, or takes over those
    // that an earlier test of this id left; false when the name holds
    // anything else, which is then left untouched.
    bool take();
    // Detaches whatever is mounted on the share's folder (what an earlier
    // test left).
    void detach() const { ::umount2(share_path_.c_str(), kUnmountFlags); }
    // Mounts source there; a share that is mounted is detached when the
    // owner goes.
    bool mount(const std::string &source, const std::string &options) {
        mounted_ = ::mount(source.c_str(), share_path_.c_str(), kFileSystemType, kMountFlags,
                           options.c_str()) == 0;
        return mounted_;
    }
    // The root of the mounted share.
    UniqueFd share_root() const {
        return UniqueFd(
            ::openat(private_.get(), kShareFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

private:
    UniqueFd scratch_;
    std::string name_;
    std::string path_;
    std::string share_path_;
    UniqueFd private_;
    bool taken_ = false;
    bool share_taken_ = false;
    bool mounted_ = false;
};

bool MountPoint::take() {
    bool made = false;
    private_ = own_folder_at(scratch_.get(), name_.c_str(), made);
    taken_ = made;
    if (!private_) return false;
    if (!made) {
        // Left by an earlier test of this id, which may have mounted its
        // share on the folder itself: detached, and then the folder beneath
        // is looked at once more (what was looked at may have been the
        // mounted share's top).
        ::umount2(path_.c_str(), kUnmountFlags);
        private_ = own_folder_at(scratch_.get(), name_.c_str(), made);
        if (!private_) return false;
        taken_ = true;
    }
    UniqueFd share = own_folder_at(private_.get(), kShareFolder, made);
    share_taken_ = static_cast<bool>(share) || made;
    return static_cast<bool>(share);
}

}  // namespace

bool smb_mount_point_available(const char *id) {
    if (id == nullptr || std::strchr(id, '/') != nullptr) {
        errno = EINVAL;
        return false;
    }
    const std::string name = mount_point_name(id);
    if (!fits_scratch_folder(name)) return false;
    UniqueFd scratch = open_scratch_folder();
    if (!scratch) return false;
    if (folder_name_use(scratch.get(), name.c_str()) == NameUse::kTaken) {
        errno = EEXIST;
        return false;
    }
    return true;
}

ProbeOutcome probe_smb(const char *id, const char *smb_path, int dl_type, const char *user,
                       const char *password) {
    if (id == nullptr || smb_path == nullptr || std::strchr(id, '/') != nullptr)
        return failed_because(ReasonKind::kUnusableSource);
    smb_path_parts parts;
    if (!split_smb_path(smb_path, parts)) return failed_because(ReasonKind::kUnusableSource);

    const std::string source = std::string("//") + parts.host + "/" + parts.share;
    // Mounting is safe only in a scratch folder where no other user can
    // rename or replace the caller's entries.
    UniqueFd scratch = open_scratch_folder();
    if (!scratch) return failed_because(reason_for_errno(errno));
    MountPoint mount_point(std::move(scratch), mount_point_name(id));
    // A link, a file or a folder of another user's where the mount point
    // belongs must not lead the mount, the unmounts or the removal anywhere
    // else: the test stops, and leaves it untouched.
    if (!mount_point.take()) return failed_because(reason_for_errno(errno));

    if (password == nullptr) return failed_because(ReasonKind::kUnusableSource);
    const std::string doubled_password = doubled_commas(password);
    mount_point.detach();

    std::optional<std::string> options = mount_options(user, doubled_password);
    if (!options) return failed_because(ReasonKind::kUnusableSource);
    if (!mount_point.mount(source, *options)) {
        const int error = errno;
        // The host is still a name when the name query found no address;
        // the kernel's client then has nothing to connect to.
        if (!is_ipv4_address(parts.host)) return failed_because(ReasonKind::kNameNotResolved);
        return failed_because(reason_for_mount_errno(error));
    }
    UniqueFd share = mount_point.share_root();
    if (!share) return failed_because(reason_for_errno(errno));
    return verdict_for(share.get(), parts.share_path, dl_type);
}

}  // namespace taskrover

extern "C" {

test_result test_smb_conn(const char *id, const char *smb_path, int dl_type, const char *user,
                          const char *password) {
    return taskrover::guarded(taskrover::kFailedVerdict, [&] {
        return taskrover::probe_smb(id, smb_path, dl_type, user, password).verdict;
    });
}

}  // extern "C"
