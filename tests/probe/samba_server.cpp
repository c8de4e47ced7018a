// SPDX-License-Identifier: MIT
#include "samba_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tr_test {
namespace {

// Runs the machine's Samba daemons on state kept under /tmp/samba and takes them down again. The
// constructor checks that the programs exist; start() then writes the configuration and account
// files, binds the copies into place, adds the dummy interface when names are wanted, launches
// nmbd before smbd and polls port 445. Mounts, processes and the interface are noted in bound_,
// daemons_ and interface_made_ as they come about, so the destructor can undo a start that stopped
// halfway. Trouble goes through fail(), and wait_for_name() comes after construction.
const char *const kState = "/tmp/samba";
const char *const kConfig = "/tmp/samba/smb.conf";
const char *const kLog = "/tmp/samba/daemons.log";
const char *const kInterface = "trsmb0";
// Users of the sandbox only, far from the machine's own ids.
constexpr int kFirstId = 29001;
// Bounds for a loaded machine (an emulated guest on two cores), not
// measurements: smbd serves within a second, nmbd holds its name after
// about four.
constexpr int kServeSeconds = 60;
// Counts lookups one second apart in wait_for_name(), while kServeSeconds is turned into polls of
// a tenth of a second in start().
constexpr int kNameSeconds = 90;

// Tries the paths in order, so the first executable one wins. An empty result means none was
// found, which unavailable() turns into its message.
std::string first_program(std::initializer_list<const char *> candidates) {
    for (const char *path : candidates)
        if (::access(path, X_OK) == 0) return path;
    return "";
}

std::string smbd() { return first_program({"/usr/sbin/smbd"}); }
std::string nmbd() { return first_program({"/usr/sbin/nmbd"}); }
std::string nmblookup() { return first_program({"/usr/bin/nmblookup"}); }
std::string ip() { return first_program({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}); }

void pause_briefly() {
    struct timespec pause = {0, 100 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// Runs argv with nothing on its standard input; its standard output and
// error go to *output. The exit status, or -1.
int run_program(const std::vector<std::string> &argv, std::string *output) {
    int out[2];
    // Close-on-exec keeps the spare pipe ends out of the program. The copies dup2 makes at 1 and 2
    // do not carry the flag, so they stay open across execv.
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    std::vector<char *> args;
    // execv takes pointers to writable characters, so args points into this copy, which must not
    // change once the pointers are taken.
    std::vector<std::string> copy = argv;
    for (std::string &a : copy) args.push_back(&a[0]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The output is read to its end before waitpid: a program that filled the pipe would block in
    // its write and never exit. The parent's own write end has to be closed first, or read would
    // never report the end.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output->append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // After a failed fork the loop above ends at once, since no write end is left open, and the
    // pipe is already closed here.
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, just as a failed pipe or fork does; one that could not
    // be executed gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a whole TCP connection and drops it at once. True shows that something listens on the
// port, not that a login would work.
bool accepts_on_445(const char *address) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(445);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

// MD4 (RFC 1320): Samba keeps a password as the MD4 of its UTF-16LE form
// (the NT hash).
std::string md4_hex(const std::string &message) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Pads to whole 64-byte blocks: one 0x80 byte, zeros up to 56 modulo 64, then eight length
    // bytes. A 10-byte message becomes 11, 56 and then 64 bytes; one of 56 bytes no longer fits
    // and grows to 120 and then 128.
    std::string padded = message + '\x80';
    while (padded.size() % 64 != 56) padded += '\0';
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    // The length is in bits, not bytes, and goes in lowest byte first.
    for (int i = 0; i < 8; ++i) padded += static_cast<char>((bits >> (8 * i)) & 0xff);
    // The shifts used lie between 3 and 19, so neither shift here reaches the word's full 32 bits,
    // which would be undefined.
    auto rotl = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
    static const int kOrder[3][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                      {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                      {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
    static const int kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
    static const uint32_t kAdd[3] = {0, 0x5a827999, 0x6ed9eba1};
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t x[16];
        // Words are read lowest byte first whatever the machine's own order: bytes 01 02 03 04
        // give 0x04030201. The cast to unsigned char stops a byte above 0x7f from being
        // sign-extended over the others.
        for (int i = 0; i < 16; ++i) {
            x[i] = 0;
            for (int j = 3; j >= 0; --j)
                x[i] = (x[i] << 8) | static_cast<unsigned char>(padded[block + 4 * i + j]);
        }
        uint32_t v[4] = {state[0], state[1], state[2], state[3]};
        for (int round = 0; round < 3; ++round) {
            for (int step = 0; step < 16; ++step) {
                // a, d, c, b in turn take the step's result.
                const int t = (4 - step % 4) % 4;
                // The roles of b, c and d turn with t instead of the values being moved. Steps 0
                // to 3 give t = 0, 3, 2, 1; at step 1, b, c and d are v[0], v[1] and v[2].
                const uint32_t b = v[(t + 1) % 4], c = v[(t + 2) % 4], d = v[(t + 3) % 4];
                // Round 0 picks c or d by the bits of b, round 1 takes the majority of the three,
                // round 2 their parity.
                const uint32_t f = round == 0   ? (b & c) | (~b & d)
                                   : round == 1 ? (b & c) | (b & d) | (c & d)
                                                : b ^ c ^ d;
                v[t] =
                    rotl(v[t] + f + x[kOrder[round][step]] + kAdd[round], kShift[round][step % 4]);
            }
        }
        // Adding the block's result to the earlier state chains the blocks, so their order
        // matters.
        for (int i = 0; i < 4; ++i) state[i] += v[i];
    }
    std::string hex;
    char digits[3];
    for (uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first again, so a word 0x67452301 is written as 01234567.
            std::snprintf(digits, sizeof digits, "%02X", (word >> (8 * i)) & 0xff);
            hex += digits;
        }
    return hex;
}

// The NT hash of an ASCII password.
std::string nt_hash(const std::string &password) {
    // A zero byte after each character makes UTF-16LE of ASCII alone: "ab" becomes 61 00 62 00.
    // Other characters would need a real conversion.
    std::string utf16;
    for (char c : password) {
        utf16 += c;
        utf16 += '\0';
    }
    return md4_hex(utf16);
}

// Builds the text of smb.conf. users is the list of names separated by spaces that start()
// gathers, and with_names decides whether NetBIOS and the dummy interface's address are switched
// on.
std::string configuration(const std::vector<SambaShare> &shares, const std::string &users,
                          bool with_names) {
    const std::string state = kState;
    std::string text;
    // Appends to text, so a key belongs to the section whose header was added last; the global
    // keys must all come before the first share.
    auto set = [&text](const std::string &key, const std::string &value) {
        text += key + " = " + value + "\n";
    };
    text += "[global]\n";
    set("netbios name", SambaServer::kName);
    set("workgroup", "TASKROVER");
    set("server role", "standalone server");
    set("interfaces", with_names ? std::string("127.0.0.1/8 ") + SambaServer::kNameAddress + "/24"
                                 : "127.0.0.1/8");
    set("bind interfaces only", "yes");
    set("disable netbios", with_names ? "no" : "yes");
    set("smb ports", "445");
    set("server min protocol", "SMB2_02");
    // The users' NT hashes, written by the test: no smbpasswd run (seconds
    // each in an emulated machine).
    set("passdb backend", "smbpasswd:" + state + "/private/smbpasswd");
    set("private dir", state + "/private");
    set("lock directory", state + "/lock");
    set("state directory", state + "/state");
    set("cache directory", state + "/cache");
    set("pid directory", state + "/pid");
    set("ncalrpc dir", state + "/ncalrpc");
    set("nmbd:socket dir", state + "/nmbd");
    set("usershare path", "");
    set("log level", "1");
    // A user name the server does not know logs in as the guest, and
    // user=guest with an empty password is the guest.
    set("map to guest", "Bad User");
    set("guest account", "nobody");
    set("unix charset", "UTF-8");
    set("load printers", "no");
    set("printcap name", "/dev/null");
    set("disable spoolss", "yes");
    for (const SambaShare &share : shares) {
        text += "[" + share.name + "]\n";
        set("path", share.folder);
        set("read only", "yes");
        // A share gets one of the two keys: guests are let in, or the login must be one of the
        // listed users.
        if (share.guest)
            set("guest ok", "yes");
        else
            set("valid users", users);
    }
    return text;
}

}  // namespace

// Looks for the programs alone and starts nothing, so a test can ask before it builds a server.
// The name tools count only when names are wanted.
std::string SambaServer::unavailable(bool with_names) {
    if (smbd().empty()) return "smbd is not installed (Debian package samba)";
    if (with_names) {
        if (nmbd().empty()) return "nmbd is not installed (Debian package samba)";
        if (nmblookup().empty()) return "nmblookup is not installed (samba-common-bin)";
        if (ip().empty()) return "ip is not installed (Debian package iproute2)";
    }
    return "";
}

SambaServer::SambaServer(const std::vector<SambaUser> &users, const std::vector<SambaShare> &shares,
                         bool with_names)
    : with_names_(with_names) {
    // A missing program is kept as the failure and start() is not run, which leaves the destructor
    // nothing to undo.
    failure_ = unavailable(with_names);
    if (failure_.empty()) start(users, shares);
}

void SambaServer::fail(const std::string &what) {
    // The first failure stays, so a later call cannot hide the cause.
    if (!failure_.empty()) return;
    failure_ = what;
    if (exists(kLog)) {
        std::string log = read_file(kLog);
        // Keeps the last 3000 bytes: a log of 5000 is cut from offset 2000.
        if (log.size() > 3000) log = log.substr(log.size() - 3000);
        failure_ += "\nthe daemons' log ends:\n" + log;
    }
}

void SambaServer::start(const std::vector<SambaUser> &users,
                        const std::vector<SambaShare> &shares) {
    for (const char *folder : {"private", "lock", "state", "cache", "pid", "ncalrpc", "nmbd"})
        mkdir_p(std::string(kState) + "/" + folder);
    // Changed now: a password never changed would have to be changed at
    // the first login.
    char changed[17];
    // Seconds since 1970 as at least eight hexadecimal digits, padded with zeros. The buffer has
    // room for the 16 digits of a 64-bit value and the final null.
    std::snprintf(changed, sizeof changed, "%08llX",
                  static_cast<unsigned long long>(::time(nullptr)));
    // Each user in Samba's password file and, with the same id, in copies
    // of the account files that are bound over the originals.
    std::string names, passdb;
    // Both files have to be read before the binds below, which put the copies in their place.
    std::string passwd = read_file("/etc/passwd");
    std::string group = read_file("/etc/group");
    for (size_t i = 0; i < users.size(); ++i) {
        const std::string &name = users[i].name;
        // The first user gets 29001, the second 29002. The same number serves as user and group id
        // in all three files, so that Samba's entry and the system account agree.
        const std::string id = std::to_string(kFirstId + static_cast<int>(i));
        names += (i == 0 ? "" : " ") + name;
        // The X's fill the field of the older LM hash, leaving the NT hash as the one to check a
        // password against.
        passdb += name + ":" + id + ":" + std::string(32, 'X') + ":" + nt_hash(users[i].password) +
                  ":[U          ]:LCT-" + changed + ":\n";
        passwd += name + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n";
        group += name + ":x:" + id + ":\n";
    }
    write_file(kConfig, configuration(shares, names, with_names_));
    write_file(std::string(kState) + "/private/smbpasswd", passdb, 0600);
    write_file(std::string(kState) + "/passwd", passwd);
    write_file(std::string(kState) + "/group", group);
    // Sources and targets of the bind mounts. The sources are written above, since a bind needs
    // both files to exist; that is also why smb.conf is bound only where the machine has one.
    std::vector<std::pair<std::string, std::string>> binds = {{std::string(kState) + "/passwd",
                                                               "/etc/passwd"},
                                                              {std::string(kState) + "/group",
                                                               "/etc/group"}};
    // nmblookup, run by the library with no options, reads the machine's
    // configuration: here it is the server's.
    if (with_names_ && exists("/etc/samba/smb.conf"))
        binds.emplace_back(kConfig, "/etc/samba/smb.conf");
    for (const auto &bind : binds) {
        if (::mount(bind.first.c_str(), bind.second.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return fail("cannot bind " + bind.first + " over " + bind.second + ": " +
                        std::strerror(errno));
        // Noted only after the mount succeeded, so the destructor does not unmount a file that was
        // never covered.
        bound_.push_back(bind.second);
    }

    if (with_names_) {
        std::string output;
        // Remembered apart from the steps that follow: if setting the address or bringing the link
        // up fails, the interface exists all the same and has to be deleted.
        interface_made_ =
            run_program({ip(), "link", "add", kInterface, "type", "dummy"}, &output) == 0;
        if (!interface_made_ ||
            run_program({ip(), "addr", "add", std::string(kNameAddress) + "/24", "dev", kInterface},
                        &output) != 0 ||
            run_program({ip(), "link", "set", kInterface, "up"}, &output) != 0)
            return fail("no dummy interface for nmbd: " + output);
        // nmbd first: it claims its name while the rest starts.
        if (launch(nmbd()) < 0) return fail("cannot start nmbd");
    }

    pid_t server = launch(smbd());
    if (server < 0) return fail("cannot start smbd");
    // Polls about ten times a second until smbd takes connections on the addresses asked for, it
    // ends, or 60 * 10 polls have passed.
    for (int waited = 0;; ++waited) {
        int status;
        if (::waitpid(server, &status, WNOHANG) == server) {
            // waitpid has reaped smbd, so its number may be used again by another process. It was
            // launched last and is therefore at the back; dropping it keeps the destructor from
            // signalling a stranger.
            daemons_.pop_back();
            return fail("smbd ended at once");
        }
        if (accepts_on_445("127.0.0.1") && (!with_names_ || accepts_on_445(kNameAddress))) break;
        if (waited >= kServeSeconds * 10) return fail("smbd does not accept connections");
        pause_briefly();
    }
}

std::string SambaServer::wait_for_name() {
    if (!failure_.empty() || !with_names_)
        return failure_.empty() ? "started without nmbd" : failure_;
    const std::string answer = std::string(kNameAddress) + " " + kName + "<00>";
    for (int waited = 0;; ++waited) {
        std::string output;
        // The exit status is left aside, as the text decides. A name not yet claimed just leads to
        // another try a second later.
        run_program({nmblookup(), kName}, &output);
        if (output.find(answer) != std::string::npos) return "";
        if (waited >= kNameSeconds) {
            // fail() may add the end of the log, so failure_ is returned rather than the bare
            // message.
            fail("nmbd does not answer for " + std::string(kName));
            return failure_;
        }
        ::sleep(1);
    }
}

// Each daemon leads a process group of its own, which it and its children
// keep (--no-process-group), so that stopping it reaches them all.
pid_t SambaServer::launch(const std::string &program) {
    const std::string config = std::string("--configfile=") + kConfig;
    std::vector<std::string> args = {program, "-F", "--no-process-group", config, "--debug-stdout"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // A negative result means that fork failed. A program that cannot be executed still yields a
    // process id; its child exits with 127, which start() notices for smbd through waitpid.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opened for appending because nmbd and smbd write to the same log and must not overwrite
        // each other's lines.
        int log = ::open(kLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // The group is set in the parent as well as in the child, since either may run first and the
    // destructor's kill needs the group to exist.
    if (pid > 0) {
        ::setpgid(pid, pid);
        daemons_.push_back(pid);
    }
    return pid;
}

SambaServer::~SambaServer() {
    // All groups get SIGTERM before any is waited for, so the daemons shut down side by side.
    for (pid_t daemon : daemons_) ::kill(-daemon, SIGTERM);
    for (pid_t daemon : daemons_) {
        int status;
        // Waits until the daemon is reaped. After 100 polls, about ten seconds, its group is
        // killed outright and the loop goes on to collect it.
        for (int waited = 0; ::waitpid(daemon, &status, WNOHANG) == 0; ++waited) {
            if (waited == 100) ::kill(-daemon, SIGKILL);
            pause_briefly();
        }
        ::kill(-daemon, SIGKILL);  // children left behind
    }
    // Comes after the daemons have stopped, as nmbd uses the address on this interface.
    if (interface_made_) {
        std::string output;
        run_program({ip(), "link", "del", kInterface}, &output);
    }
    // Undone in reverse order of mounting. MNT_DETACH takes a mount away even while a file on it
    // is still open.
    for (auto it = bound_.rbegin(); it != bound_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

}  // namespace tr_test
