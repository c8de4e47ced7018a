// SPDX-License-Identifier: MIT
#include "cifs_stand_in.h"

#include <arpa/inet.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

namespace cifs_stand_in {
namespace {

// A cifs mount is granted only when its credentials equal these two strings exactly; folder then
// becomes the source of the bind mount.
struct Share {
    std::string folder;
    std::string user;
    std::string password;
};

struct State {
    std::map<std::string, Share> shares;
    std::vector<Call> calls;
};

// A namespace-scope object might still be unconstructed when a mount() call arrives during static
// initialization; a function-local static is built on first use.
State &state() {
    static State the_state;  // reached before main() by the sandbox's own mounts
    return the_state;
}

// A null source or type is legal in mount(2), but building a std::string from a null pointer is
// undefined.
std::string text_or_empty(const char *text) { return text ? text : ""; }

// Matching is exact and case-sensitive. "iocharset" and "guest" are accepted here, yet
// cifs_mount() takes nothing from them.
bool is_known_option(const std::string &key) {
    static const char *const known[] = {"iocharset", "user",     "username",
                                        "pass",      "password", "guest"};
    for (const char *k : known)
        if (key == k) return true;
    return false;
}

// The kernel reads the type only for a new mount; a call that binds, moves,
// remounts or changes propagation ignores it. Such calls are handed on with
// an empty type in place of a null one, which changes nothing for the kernel
// and keeps memory checkers, which want a readable text there, quiet.
const char *type_for_kernel(const char *type, unsigned long flags) {
    const unsigned long ignores_type =
        MS_BIND | MS_MOVE | MS_REMOUNT | MS_SHARED | MS_PRIVATE | MS_SLAVE | MS_UNBINDABLE;
    // A null type on a new mount stays null, so the kernel itself judges it.
    return type == nullptr && (flags & ignores_type) != 0 ? "" : type;
}

// The shares as the test program registered them, for a helper process.
const char *const kRegistry = "/tmp/cifs-stand-in-shares";

// The length prefix lets a field hold commas, colons, digits or line feeds: "guest" becomes
// "5:guest" and an empty password "0:".
void put_field(std::ostream &out, const std::string &text) { out << text.size() << ':' << text; }

// Reverses put_field(): "5:guest0:" yields "guest", then "". End of file, a missing colon or too
// few bytes give false.
bool get_field(std::istream &in, std::string &text) {
    size_t length = 0;
    char colon = 0;
    if (!(in >> length) || !in.get(colon) || colon != ':') return false;
    text.assign(length, '\0');
    return static_cast<bool>(in.read(&text[0], static_cast<std::streamsize>(length)));
}

// Rewrites the whole file from the map. The field order must match the reads in load_registry().
void save_registry() {
    std::ofstream out(kRegistry, std::ios::trunc);
    for (const auto &entry : state().shares) {
        put_field(out, entry.first);
        put_field(out, entry.second.folder);
        put_field(out, entry.second.user);
        put_field(out, entry.second.password);
    }
}

// A share is stored only once its four fields are read, so a cut-off last record is dropped. With
// no file the map stays as it is.
void load_registry() {
    std::ifstream in(kRegistry);
    std::string unc;
    Share share;
    while (get_field(in, unc) && get_field(in, share.folder) && get_field(in, share.user) &&
           get_field(in, share.password))
        state().shares[unc] = share;
}

int fail_with(int error) {
    errno = error;
    return -1;
}

// A CIFS mount: the share must be registered, its host an IPv4 address (the
// kernel client does no name lookup of its own), the credentials its own.
int cifs_mount(const std::string &source, const char *target, const std::string &options) {
    auto parsed = parse_options(options);
    if (!parsed) return fail_with(EINVAL);
    std::string host = source.size() > 2 ? source.substr(2, source.find('/', 2) - 2) : "";
    in_addr address;
    if (source.compare(0, 2, "//") != 0 || inet_pton(AF_INET, host.c_str(), &address) != 1)
        return fail_with(EINVAL);
    auto share = state().shares.find(source);
    if (share == state().shares.end()) {
        load_registry();  // in the helper, which knows no share of its own
        share = state().shares.find(source);
    }
    if (share == state().shares.end()) return fail_with(ENOENT);
    // An empty "user" falls back to "username", whereas "pass" wins by mere presence:
    // "pass=,password=x" means an empty password.
    std::string user = (*parsed)["user"].empty() ? (*parsed)["username"] : (*parsed)["user"];
    std::string password = parsed->count("pass") ? (*parsed)["pass"] : (*parsed)["password"];
    if (user != share->second.user || password != share->second.password) return fail_with(EACCES);

    const char *folder = share->second.folder.c_str();
    // The raw system call bypasses the mount() defined below, which would record this internal
    // step as a call of the program under test.
    if (syscall(SYS_mount, folder, target, "", MS_BIND, nullptr) != 0) return -1;
    // The kernel ignores MS_RDONLY while creating a bind mount, so read-only takes a second,
    // remounting call.
    if (syscall(SYS_mount, "", target, "", MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        // Detaching may overwrite errno, so the remount's error is kept first. The detach ensures
        // that a failed mount leaves no writable folder behind.
        int error = errno;
        syscall(SYS_umount2, target, MNT_DETACH);
        return fail_with(error);
    }
    return 0;
}

}  // namespace

bool Call::operator==(const Call &o) const {
    return function == o.function && source == o.source && target == o.target && type == o.type &&
           flags == o.flags && options == o.options;
}

std::ostream &operator<<(std::ostream &out, const Call &c) {
    if (c.function == "mount")
        return out << "mount(\"" << c.source << "\", \"" << c.target << "\", \"" << c.type << "\", "
                   << c.flags << ", \"" << c.options << "\")";
    return out << "umount2(\"" << c.target << "\", " << c.flags << ")";
}

Call mount_call(const std::string &source, const std::string &target, const std::string &type,
                unsigned long flags, const std::string &options) {
    return Call{"mount", source, target, type, flags, options};
}

// The mount-only fields stay empty, just as umount2() records them, so an expected call compares
// equal.
Call umount2_call(const std::string &target, int flags) {
    return Call{"umount2", "", target, "", static_cast<unsigned long>(flags), ""};
}

// Removing the file as well keeps load_registry() from bringing old shares back. Existing mounts
// are not detached.
void reset() {
    state().shares.clear();
    state().calls.clear();
    unlink(kRegistry);
}

void add_share(const std::string &unc, const std::string &folder, const std::string &user,
               const std::string &password) {
    state().shares[unc] = Share{folder, user, password};
    save_registry();
}

// The reference is to the live log: later mounts append to it and reset() empties it, so copy it
// to keep a snapshot.
const std::vector<Call> &calls() { return state().calls; }

std::optional<std::map<std::string, std::string>> parse_options(const std::string &options) {
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // An empty string or a trailing comma gives one more pass with an empty option, which is
    // skipped.
    while (pos <= options.size()) {
        // One option runs to the next single comma; ",," stands for ','.
        std::string option;
        size_t end = pos;
        while (end < options.size()) {
            if (options[end] == ',') {
                // Commas pair from the left: "pass=a,,b" gives "a,b", and in "pass=a,,,user=b" the
                // third comma separates, leaving "a," as the password.
                if (end + 1 < options.size() && options[end + 1] == ',') {
                    option.push_back(',');
                    end += 2;
                    continue;
                }
                break;
            }
            option.push_back(options[end++]);
        }
        pos = end + 1;
        if (option.empty()) continue;
        // Only the first '=' splits, so a value may contain more of them. A repeated key keeps its
        // last value.
        size_t equals = option.find('=');
        std::string key = option.substr(0, equals);
        if (!is_known_option(key)) return std::nullopt;
        out[key] = equals == std::string::npos ? "" : option.substr(equals + 1);
    }
    return out;
}

std::vector<std::string> mounts_under(const std::string &prefix) {
    std::vector<std::string> out;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        fields >> id >> parent >> device >> root >> mount_point;
        // This is a plain text prefix: "/tmp/a" also matches "/tmp/ab".
        if (mount_point.compare(0, prefix.size(), prefix) == 0) out.push_back(mount_point);
    }
    return out;
}

}  // namespace cifs_stand_in

// These definitions take the place of the C library's in the whole process.
extern "C" int mount(const char *source, const char *target, const char *type, unsigned long flags,
                     const void *data) __THROW {
    using namespace cifs_stand_in;
    std::string type_text = text_or_empty(type);
    // Other file systems may pass data that is not text, so it is read only for cifs and recorded
    // as empty otherwise.
    std::string options = type_text == "cifs" ? text_or_empty(static_cast<const char *>(data)) : "";
    // Recording comes first, so failed calls are logged too and errno is still the mount's own on
    // return.
    state().calls.push_back(
        mount_call(text_or_empty(source), text_or_empty(target), type_text, flags, options));
    if (type_text != "cifs")
        return static_cast<int>(
            syscall(SYS_mount, source, target, type_for_kernel(type, flags), flags, data));
    return cifs_mount(text_or_empty(source), target, options);
}

extern "C" int umount2(const char *target, int flags) __THROW {
    // Recorded before the system call for the same reason as in mount(); bind mounts made for
    // shares are detached by the kernel like any other.
    cifs_stand_in::state().calls.push_back(
        cifs_stand_in::umount2_call(cifs_stand_in::text_or_empty(target), flags));
    return static_cast<int>(syscall(SYS_umount2, target, flags));
}
