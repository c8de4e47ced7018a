// SPDX-License-Identifier: MIT
#include "sandbox.h"

#include <fcntl.h>
#include <ftw.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "taskrover.h"

namespace tr_test {
namespace {

bool g_in_sandbox = false;
bool g_other_users = false;
std::string g_unavailable;

// The namespaces could not be entered (a build chroot or container that
// forbids them, say): nothing has been touched, and no test may run.
void set_unavailable(const char *what) {
    g_unavailable = std::string(what) + ": " + std::strerror(errno);
}

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "test sandbox: %s: %s\n", what, std::strerror(errno));
    std::fflush(stderr);
    _exit(1);
}

bool under(const std::string &path, const char *top) {
    size_t n = std::strlen(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

bool write_id_map(const char *path, const std::string &text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

void mkdirs(const std::string &path) {
    std::string part;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) die(part.c_str());
        }
    }
}

// A folder the tests need that lies under /mnt or /tmp (a build tree in a
// clone under /tmp, say) is held open across the tmpfs mount and bound back
// at its own path afterwards.
struct Preserved {
    std::string path;
    int fd;
};

std::vector<Preserved> collect_preserved(const char *argv0) {
    std::vector<std::string> wanted;
    char buf[4096];
    if (getcwd(buf, sizeof buf)) wanted.emplace_back(buf);
    if (realpath("/proc/self/exe", buf)) {
        std::string exe(buf);
        wanted.push_back(exe.substr(0, exe.rfind('/')));
    }
    for (const char *var : {"TASKROVER_SOURCE_DIR", "TASKROVER_BUILD_DIR"}) {
        const char *v = getenv(var);
        if (v && *v && realpath(v, buf)) wanted.emplace_back(buf);
    }
    (void)argv0;
    std::vector<Preserved> out;
    for (const auto &p : wanted) {
        if (!under(p, "/tmp") && !under(p, "/mnt")) continue;
        bool dup = false;
        for (const auto &q : out) dup = dup || q.path == p;
        if (dup) continue;
        int fd = open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) die(p.c_str());
        out.push_back({p, fd});
    }
    return out;
}

void bring_loopback_up() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) die("socket");
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) die("SIOCGIFFLAGS lo");
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) die("SIOCSIFFLAGS lo");
    close(s);
}

int remove_entry(const char *path, const struct stat *, int flag, struct FTW *ftw) {
    if (ftw->level == 0) return 0;  // keep the top folder itself
    if (flag == FTW_DP) {
        rmdir(path);  // a mount point below stays (EBUSY)
    } else {
        unlink(path);
    }
    return 0;
}

}  // namespace

void enter_sandbox(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        // Listing tests touches nothing; no sandbox is needed for it.
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return;
    }
    std::vector<Preserved> keep = collect_preserved(argc > 0 ? argv[0] : "");
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) die("getcwd");

    uid_t uid = geteuid();
    gid_t gid = getegid();
    auto unavailable = [&keep](const char *what) {
        set_unavailable(what);
        for (const auto &p : keep) close(p.fd);
    };
    if (uid == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return unavailable("unshare");
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
            return unavailable("unshare (user namespace)");
        if (!write_id_map("/proc/self/setgroups", "deny") ||
            !write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return unavailable("user namespace id maps");
    }
    // From here on the process has mount and network namespaces of its own,
    // so a mount refused here has changed nothing outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return unavailable("make / private");
    mkdir("/mnt", 0755);
    if (mount("tr-mnt", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return unavailable("tmpfs on /mnt");
    if (mount("tr-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return unavailable("tmpfs on /tmp");
    for (const auto &p : keep) {
        mkdirs(p.path);
        std::string src = "/proc/self/fd/" + std::to_string(p.fd);
        if (mount(src.c_str(), p.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            die(p.path.c_str());
        close(p.fd);
    }
    if (chdir(cwd) != 0) die("chdir back");
    bring_loopback_up();
    g_in_sandbox = true;
    // Entered as root, the sandbox has every user id; entered through a user
    // namespace, it maps the caller's alone.
    g_other_users = uid == 0;
}

bool in_sandbox() { return g_in_sandbox; }

bool other_users_available() { return g_other_users; }

const char *sandbox_unavailable() {
    return g_unavailable.empty() ? nullptr : g_unavailable.c_str();
}

void clear_tree(const std::string &dir) {
    nftw(dir.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void reset_state() {
    if (!g_in_sandbox) {
        std::fprintf(stderr, "test sandbox: reset_state outside the sandbox\n");
        std::abort();
    }
    clear_tree("/mnt");
    clear_tree("/tmp");
    std::memset(sched_task_cfg_dir, 0, sizeof sched_task_cfg_dir);
}

}  // namespace tr_test
