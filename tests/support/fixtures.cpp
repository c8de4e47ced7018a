// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace tr_test {

void write_file(const std::string &path, const std::string &content, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        // A single write may take only part of the data, so the loop resumes at done; a failure
        // closes the descriptor before throwing.
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("write " + path);
        }
        done += size_t(n);
    }
    close(fd);
    // The mode given to open is cut by the umask and ignored for a file that already exists; chmod
    // makes it exact in both cases.
    chmod(path.c_str(), mode);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("read " + path);
    std::ostringstream out;
    // Reads until end of file rather than by a size asked for beforehand, so it also works for
    // /proc files, which report size 0.
    out << in.rdbuf();
    return out.str();
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

sched_task_cfg sample_task(uint64_t addat, const char *login, const char *name) {
    sched_task_cfg t;
    // Clears the padding, next and the unused tail of every text, so that whole records can be
    // compared byte by byte. Fields not set below, such as percent and speed, stay 0.
    std::memset(&t, 0, sizeof t);
    put(t.task_name, name);
    t.sched_type = 1;
    t.status = 3;
    t.dl_type = 0;
    t.incremental = -3;
    t.recur_type = 7;
    t.recur_date = 28;
    // Too large for 32 bits, so a truncated size shows.
    t.size = 123456789012345LL;
    t.addat = addat;
    put(t.login_id, login);
    put(t.src, "ftp://files.example/pub/disk image.iso");
    put(t.src_user, "ftpuser");
    // Holds the characters that XML must escape.
    put(t.src_passwd, "s3cr<e>t&\"pw\"");
    put(t.dst, "/mnt/HD_a4/Downloads");
    put(t.dst_user, "admin");
    put(t.dst_passwd, "dst,pass");
    put(t.execat, "02:30");
    put(t.rename, "image");
    put(t.charset, "UTF-8");
    put(t.comment, "caf\xc3\xa9 <weekly>");
    return t;
}

std::string hex_text(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes from 0x80 up positive, so c >> 4 is a valid index: 0xc3 gives
    // "c3".
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int list_length_and_free(sched_task_cfg *list, int *zero_nodes) {
    int n = 0;
    *zero_nodes = 0;
    for (sched_task_cfg *node = list; node; node = node->next) {
        ++n;
        if (node->addat == 0) ++*zero_nodes;
    }
    // Frees only after the walk is over; the caller's pointer is dead from here on.
    sched_free_task_list(list);
    return n;
}

bool is_zero_record(const sched_task_cfg &task) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&task);
    return std::all_of(p, p + sizeof task, [](unsigned char c) { return c == 0; });
}

std::string take_text(char *text, const char *null_as) {
    // Takes ownership first, so the text is freed after the copy is made, even if making the copy
    // throws.
    OwnedText owned(text);
    return text ? std::string(text) : std::string(null_as);
}

StderrCapture::StderrCapture() {
    // Text buffered before the capture goes to the real standard error, not into the capture.
    std::fflush(stderr);
    capture_ = std::tmpfile();
    if (!capture_) throw std::runtime_error("no temporary file for standard error");
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(capture_), STDERR_FILENO);
}

std::string StderrCapture::finish() {
    // Already finished: a second call, such as the destructor's, gives the same text and touches
    // no descriptor.
    if (saved_ < 0) return text_;
    // Has to come before dup2, or text still in the stream's buffer would go to the restored
    // descriptor and be lost to the capture.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    // Descriptor 2 was a duplicate of this file and shared its offset, which now stands at the end
    // of what was written.
    std::rewind(capture_);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0) text_.append(buffer, n);
    (void)std::fclose(capture_);
    capture_ = nullptr;
    return text_;
}

std::string stderr_of(const std::function<void()> &fn) {
    StderrCapture capture;
    // If fn throws, the destructor of capture still puts standard error back.
    fn();
    return capture.finish();
}

Children::~Children() {
    // wait_all empties pids_, so children already reaped are not signalled here, when their ids
    // might belong to other processes.
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    wait_all();
}

bool Children::start(const std::function<int()> &body) {
    // Otherwise the child would inherit unwritten output, which could then appear twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        alarm(kChildSeconds);
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 99;
        }
        // Leaves without running the parent's exit handlers or unwinding into the test that
        // forked; it does not flush the child's C streams either.
        _exit(rc);
    }
    pids_.push_back(pid);
    return true;
}

bool Children::start(int n, const std::function<int(int)> &body) {
    // If a fork fails, the children started so far stay in pids_ and are still reaped by wait_all
    // or the destructor.
    for (int i = 0; i < n; ++i)
        if (!start([&body, i] { return body(i); })) return false;
    return true;
}

std::vector<int> Children::wait_all() {
    std::vector<int> out;
    for (pid_t pid : pids_) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Signals are mapped as a shell does: SIGKILL (9) gives 137, and the SIGALRM (14) of a
        // child that ran too long gives 142.
        if (WIFEXITED(status))
            out.push_back(WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            out.push_back(128 + WTERMSIG(status));
        else
            out.push_back(-1);
    }
    pids_.clear();
    return out;
}

int run_in_child(const std::function<int()> &fn) {
    Children child;
    if (!child.start(fn)) return -1;
    return child.wait_all().front();
}

bool become_other_user() {
    // The user id goes last, since giving up root first would take away the right to change the
    // groups.
    return setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0;
}

std::vector<std::string> program_command(const std::string &program) {
    const char *emulator = getenv("TASKROVER_EMULATOR");
    if (emulator && *emulator) return {emulator, program};
    return {program};
}

bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

int load_divisor() {
    // A value that is not a positive number is ignored, so the divisor is at least 1 and scaled()
    // can divide by it.
    if (const char *knob = getenv("TASKROVER_LOAD_DIVISOR"); knob && atoi(knob) > 0)
        return atoi(knob);
    const char *emulator = getenv("TASKROVER_EMULATOR");
    if (under_valgrind() || (emulator && *emulator)) return 20;
    if (under_address_sanitizer()) return 5;
    return 1;
}

// Under a divisor of 20, 1000 becomes 50, while 10 would become 0 and is raised to minimum.
int scaled(int count, int minimum) { return std::max(minimum, count / load_divisor()); }

std::string source_path(const std::string &relative) {
    const char *top = getenv("TASKROVER_SOURCE_DIR");
    return std::string(top ? top : ".") + "/" + relative;
}

std::string peer_file(const std::string &package, const std::string &relative, std::string *why) {
    const char *peers = getenv("TASKROVER_PEERS_DIR");
    if (!peers || !*peers) {
        *why =
            "TASKROVER_PEERS_DIR is not set (configure with -DTASKROVER_PEERS_DIR, as "
            "scripts/test does)";
        return "";
    }
    std::string path = std::string(peers) + "/" + package + "/" + relative;
    // Checks only that the file is there, not that it can be read or run; *why is left alone on
    // success.
    if (access(path.c_str(), F_OK) != 0) {
        *why = path + " is missing (scripts/test unpacks the package " + package + ")";
        return "";
    }
    return path;
}

bool under_valgrind() {
    const char *preload = getenv("LD_PRELOAD");
    return preload && strstr(preload, "vgpreload");
}

bool slow_runtime() {
    const char *emulator = getenv("TASKROVER_EMULATOR");
    // Read from the process's mappings, not LD_PRELOAD as in under_valgrind(), so the answer does
    // not depend on that variable still being set.
    if (emulator && *emulator) return true;
    // valgrind's preloaded part shows in the process's own mappings.
    return read_file("/proc/self/maps").find("vgpreload") != std::string::npos;
}

}  // namespace tr_test
