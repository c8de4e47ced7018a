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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tr_test {
namespace {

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
constexpr int kNameSeconds = 90;

std::string first_program(std::initializer_list<const char *> candidates) {
    for (const char *path : candidates)
        if (::access(path, X_OK) == 0) return path;
    return "";
}

std::string smbd() { return first_program({"/usr/sbin/smbd"}); }
std::string nmbd() { return first_program({"/usr/sbin/nmbd"}); }
std::string smbpasswd() { return first_program({"/usr/bin/smbpasswd"}); }
std::string nmblookup() { return first_program({"/usr/bin/nmblookup"}); }
std::string ip() { return first_program({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}); }

void pause_briefly() {
    struct timespec pause = {0, 100 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// Runs argv with input on its standard input; its standard output and error
// go to *output. The exit status, or -1.
int run_program(const std::vector<std::string> &argv, const std::string &input,
                std::string *output) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    std::vector<char *> args;
    std::vector<std::string> copy = argv;
    for (std::string &a : copy) args.push_back(&a[0]);
    args.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid > 0 && !input.empty()) {
        ssize_t n = ::write(in[1], input.data(), input.size());
        (void)n;
    }
    ::close(in[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && output) output->append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

std::string configuration(const std::vector<SambaUser> &users,
                          const std::vector<SambaShare> &shares, bool with_names) {
    const std::string state = kState;
    std::string interfaces = "127.0.0.1/8";
    if (with_names) interfaces += std::string(" ") + SambaServer::kNameAddress + "/24";
    std::string text = "[global]\n";
    text += std::string("netbios name = ") + SambaServer::kName + "\n";
    text +=
        "workgroup = TASKROVER\n"
        "server role = standalone server\n"
        "interfaces = " +
        interfaces +
        "\n"
        "bind interfaces only = yes\n";
    text += with_names ? "disable netbios = no\n" : "disable netbios = yes\n";
    text +=
        "smb ports = 445\n"
        "server min protocol = SMB2_02\n"
        "passdb backend = tdbsam:" +
        state +
        "/private/passdb.tdb\n"
        "private dir = " +
        state +
        "/private\n"
        "lock directory = " +
        state +
        "/lock\n"
        "state directory = " +
        state +
        "/state\n"
        "cache directory = " +
        state +
        "/cache\n"
        "pid directory = " +
        state +
        "/run\n"
        "ncalrpc dir = " +
        state +
        "/ncalrpc\n"
        "nmbd:socket dir = " +
        state +
        "/nmbd\n"
        "usershare path =\n"
        "log level = 1\n"
        // A user name the server does not know logs in as the guest,
        // and user=guest with an empty password is the guest.
        "map to guest = Bad User\n"
        "guest account = nobody\n"
        "unix charset = UTF-8\n"
        "load printers = no\n"
        "printcap name = /dev/null\n"
        "disable spoolss = yes\n";
    std::string everyone;
    for (const SambaUser &user : users) everyone += (everyone.empty() ? "" : " ") + user.name;
    for (const SambaShare &share : shares) {
        text += "[" + share.name + "]\npath = " + share.folder + "\nread only = yes\n";
        text += share.guest ? "guest ok = yes\n" : "valid users = " + everyone + "\n";
    }
    return text;
}

}  // namespace

std::string SambaServer::unavailable(bool with_names) {
    if (smbd().empty()) return "smbd is not installed (Debian package samba)";
    if (smbpasswd().empty()) return "smbpasswd is not installed (Debian package samba-common-bin)";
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
    failure_ = unavailable(with_names);
    if (failure_.empty()) start(users, shares);
}

void SambaServer::fail(const std::string &what) {
    if (!failure_.empty()) return;
    failure_ = what;
    if (exists(kLog)) {
        std::string log = read_file(kLog);
        if (log.size() > 3000) log = log.substr(log.size() - 3000);
        failure_ += "\nthe daemons' log ends:\n" + log;
    }
}

void SambaServer::start(const std::vector<SambaUser> &users,
                        const std::vector<SambaShare> &shares) {
    for (const char *folder : {"private", "lock", "state", "cache", "run", "ncalrpc", "nmbd"})
        mkdir_p(std::string(kState) + "/" + folder);
    write_file(kConfig, configuration(users, shares, with_names_));

    // The users, in copies of the account files bound over the originals.
    std::string passwd = read_file("/etc/passwd");
    std::string group = read_file("/etc/group");
    for (size_t i = 0; i < users.size(); ++i) {
        const std::string id = std::to_string(kFirstId + static_cast<int>(i));
        passwd += users[i].name + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n";
        group += users[i].name + ":x:" + id + ":\n";
    }
    write_file(std::string(kState) + "/passwd", passwd);
    write_file(std::string(kState) + "/group", group);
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
        bound_.push_back(bind.second);
    }

    if (with_names_) {
        std::string output;
        interface_made_ =
            run_program({ip(), "link", "add", kInterface, "type", "dummy"}, "", &output) == 0;
        if (!interface_made_ ||
            run_program({ip(), "addr", "add", std::string(kNameAddress) + "/24", "dev", kInterface},
                        "", &output) != 0 ||
            run_program({ip(), "link", "set", kInterface, "up"}, "", &output) != 0)
            return fail("no dummy interface for nmbd: " + output);
        // nmbd first: it claims its name while the rest starts.
        if (launch(nmbd()) < 0) return fail("cannot start nmbd");
    }

    for (const SambaUser &user : users) {
        std::string output;
        const std::string input = user.password + "\n" + user.password + "\n";
        if (run_program({smbpasswd(), "-c", kConfig, "-s", "-a", user.name}, input, &output) != 0)
            return fail("smbpasswd -a " + user.name + " failed: " + output);
    }

    pid_t server = launch(smbd());
    if (server < 0) return fail("cannot start smbd");
    for (int waited = 0;; ++waited) {
        int status;
        if (::waitpid(server, &status, WNOHANG) == server) {
            daemons_.pop_back();
            return fail("smbd ended at once");
        }
        if (accepts_on_445("127.0.0.1") && (!with_names_ || accepts_on_445(kNameAddress))) break;
        if (waited >= kServeSeconds * 10) return fail("smbd does not accept connections");
        pause_briefly();
    }
    if (!with_names_) return;
    const std::string answer = std::string(kNameAddress) + " " + kName + "<00>";
    for (int waited = 0;; ++waited) {
        std::string output;
        run_program({nmblookup(), kName}, "", &output);
        if (output.find(answer) != std::string::npos) return;
        if (waited >= kNameSeconds) return fail("nmbd does not answer for " + std::string(kName));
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
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int log = ::open(kLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid > 0) {
        ::setpgid(pid, pid);
        daemons_.push_back(pid);
    }
    return pid;
}

SambaServer::~SambaServer() {
    for (pid_t daemon : daemons_) ::kill(-daemon, SIGTERM);
    for (pid_t daemon : daemons_) {
        int status;
        for (int waited = 0; ::waitpid(daemon, &status, WNOHANG) == 0; ++waited) {
            if (waited == 100) ::kill(-daemon, SIGKILL);
            pause_briefly();
        }
        ::kill(-daemon, SIGKILL);  // children left behind
    }
    if (interface_made_) {
        std::string output;
        run_program({ip(), "link", "del", kInterface}, "", &output);
    }
    for (auto it = bound_.rbegin(); it != bound_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
}

}  // namespace tr_test
