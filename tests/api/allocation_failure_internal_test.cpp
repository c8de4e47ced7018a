// SPDX-License-Identifier: MIT
// Every exported function under memory exhaustion: the Nth allocation the
// library makes fails, for every N its main path reaches (only the Nth, and
// the Nth and every later one), and each time the function returns either
// its normal result or its documented failure value (-1, null, the zero
// record), leaks nothing and does not crash.
//
// Which allocations fail: the library's own. operator new and delete are
// replaced for the whole program (the library's containers and strings reach
// them through the C++ runtime). Its malloc, calloc, realloc and free calls
// are wrapped at link time (--wrap), which redirects only the calls made by
// the objects linked into this program, the internal archive's among them;
// libxml2 and libc are shared libraries and keep calling the real ones, so
// their own allocations never fail here (libxml2 2.9 does not survive a
// failing malloc). Only allocations made while a call is under test count,
// and each of those is tracked until it is freed, so that a leak shows as a
// tracked block left over once the caller has freed the result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "../probe/cifs_stand_in.h"
#include "fifo_reader.h"
#include "fixtures.h"
#include "taskrover.h"

extern "C" {
int __real_mount(const char *source, const char *target, const char *type, unsigned long flags,
                 const void *data);
int __real_umount2(const char *target, int flags);
long __real_syscall(long number, ...);
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *old, size_t size);
void __real_free(void *p);
}

namespace {

// The allocations of the call under test. Plain data only: it is used from
// inside the allocator.
struct Allocations {
    bool armed = false;
    size_t count = 0;         // allocations since arming
    size_t fail_at = 0;       // 1-based; 0 fails none
    bool fail_later = false;  // every allocation after fail_at fails too
    size_t failed = 0;
    size_t by_new = 0;  // of which through operator new
    static constexpr size_t kMaxLive = 8192;
    void *live[kMaxLive];
    size_t live_count = 0;
    bool overflow = false;
};
Allocations g_alloc;

// True when this allocation is to fail.
bool should_fail() {
    if (!g_alloc.armed) return false;
    ++g_alloc.count;
    bool fail = g_alloc.fail_at != 0 && (g_alloc.count == g_alloc.fail_at ||
                                         (g_alloc.fail_later && g_alloc.count > g_alloc.fail_at));
    if (fail) ++g_alloc.failed;
    return fail;
}

void track(void *p) {
    if (!g_alloc.armed || !p) return;
    if (g_alloc.live_count == Allocations::kMaxLive) {
        g_alloc.overflow = true;
        return;
    }
    g_alloc.live[g_alloc.live_count++] = p;
}

void untrack(void *p) {
    if (!p) return;
    for (size_t i = g_alloc.live_count; i-- > 0;) {
        if (g_alloc.live[i] == p) {
            g_alloc.live[i] = g_alloc.live[--g_alloc.live_count];
            return;
        }
    }
}

void *allocate(size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_malloc(size ? size : 1);
    track(p);
    return p;
}

void release(void *p) {
    untrack(p);
    __real_free(p);
}

}  // namespace

// The CIFS stand-in takes the place of the kernel's client: its own
// allocations are the test's, not the library's, and never fail.
extern "C" int __wrap_mount(const char *source, const char *target, const char *type,
                            unsigned long flags, const void *data) {
    bool was_armed = std::exchange(g_alloc.armed, false);
    int rc = __real_mount(source, target, type, flags, data);
    g_alloc.armed = was_armed;
    return rc;
}

extern "C" int __wrap_umount2(const char *target, int flags) {
    bool was_armed = std::exchange(g_alloc.armed, false);
    int rc = __real_umount2(target, flags);
    g_alloc.armed = was_armed;
    return rc;
}

// No openat2, as on kernels before 5.6: the SMB test then walks the path
// beneath the mounted share itself, and that walk allocates while the share
// is mounted. Every other call goes through; the C library's syscall()
// takes six arguments whatever the number, and so does this.
extern "C" long __wrap_syscall(long number, ...) {
#ifdef SYS_openat2
    if (number == SYS_openat2) {
        errno = ENOSYS;
        return -1;
    }
#endif
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &arg : a) arg = va_arg(list, long);
    va_end(list);
    return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" void *__wrap_malloc(size_t size) { return allocate(size); }

extern "C" void *__wrap_calloc(size_t count, size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_calloc(count, size);
    track(p);
    return p;
}

extern "C" void *__wrap_realloc(void *old, size_t size) {
    if (should_fail()) return nullptr;
    void *p = __real_realloc(old, size);
    if (p) {
        untrack(old);
        track(p);
    }
    return p;
}

extern "C" void __wrap_free(void *p) { release(p); }

// Out of line, so that valgrind, which puts its own operator new and delete
// in place of every definition it finds, replaces both of a pair or neither.
#define TR_REPLACED __attribute__((noinline))
TR_REPLACED void *operator new(size_t size) {
    if (g_alloc.armed) ++g_alloc.by_new;
    void *p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
TR_REPLACED void *operator new[](size_t size) { return operator new(size); }
TR_REPLACED void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
TR_REPLACED void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
TR_REPLACED void operator delete(void *p) noexcept { release(p); }
TR_REPLACED void operator delete[](void *p) noexcept { release(p); }
TR_REPLACED void operator delete(void *p, size_t) noexcept { release(p); }
TR_REPLACED void operator delete[](void *p, size_t) noexcept { release(p); }
TR_REPLACED void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
TR_REPLACED void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }
#undef TR_REPLACED

namespace {

using tr_test::exists;
using tr_test::is_zero_record;
using tr_test::list_dir;
using tr_test::make_store;
using tr_test::sample_task;
using tr_test::write_file;

// Runs fn with the allocator armed: the library's allocations count (and
// may fail) only inside.
template <typename Fn>
auto armed(Fn &&fn) -> decltype(fn()) {
    g_alloc.count = 0;
    g_alloc.failed = 0;
    g_alloc.by_new = 0;
    g_alloc.armed = true;
    struct Disarm {
        ~Disarm() { g_alloc.armed = false; }
    } disarm;
    return fn();
}

std::string text_or_null(char *text) { return tr_test::take_text(text, "<null>"); }

std::string folder_listing(const std::string &folder) {
    std::string out;
    for (const std::string &name : list_dir(folder)) out += name + " ";
    return out;
}

// One case: run (which prepares its files, then calls the function through
// armed() and describes the outcome) must describe the normal outcome, or
// failure when an allocation failed.
struct Case {
    const char *what;
    std::function<std::string()> run;
    std::string failure;
};

void exercise(const Case &c) {
    SCOPED_TRACE(c.what);
    // A first run leaves whatever state the library keeps for good (libxml2's
    // parser, the resolved folder) outside the counted runs.
    c.run();
    g_alloc.fail_at = 0;
    g_alloc.live_count = 0;
    const std::string normal = c.run();
    const size_t total = g_alloc.count;
    EXPECT_EQ(g_alloc.live_count, 0u) << "leak without a failure";
    EXPECT_NE(normal, c.failure) << "fails without an allocation failing";
    for (bool fail_later : {false, true}) {
        for (size_t n = 1; n <= total; ++n) {
            g_alloc.fail_at = n;
            g_alloc.fail_later = fail_later;
            g_alloc.live_count = 0;
            const std::string got = c.run();
            g_alloc.fail_at = 0;
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) +
                         (fail_later ? " and every later one" : " alone") + " failed");
            EXPECT_GT(g_alloc.failed, 0u) << "the allocation was never reached";
            EXPECT_TRUE(got == normal || got == c.failure) << got;
            EXPECT_EQ(g_alloc.live_count, 0u) << "blocks left";
            EXPECT_FALSE(g_alloc.overflow);
        }
    }
    g_alloc.fail_at = 0;
}

#define TR_FOLDER "/mnt/HD_a4/" TASKROVER_CONFIG_SUBFOLDER
constexpr char kFolder[] = TR_FOLDER;
constexpr char kTaskName[] = "00000000000000000100.xml";
constexpr char kTaskPath[] = TR_FOLDER "00000000000000000100.xml";
constexpr char kOldTaskPath[] = TR_FOLDER "00000000000000000007.xml";
#undef TR_FOLDER

// Forgets the resolved folder, so that each run resolves it again.
void forget_folder() { std::memset(sched_task_cfg_dir, 0, sizeof sched_task_cfg_dir); }

// A store with alice's task 100 and bob's task 50 in it.
void fill_store() {
    make_store();
    sched_task_cfg task = sample_task(100, "alice", "a1");
    task.sched_type = 1;
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    task = sample_task(50, "bob", "b1");
    task.sched_type = 1;
    ASSERT_EQ(sched_xml_create_task_cfg(task), 0);
    forget_folder();
}

std::string names_of(sched_task_cfg *list) {
    if (!list) return "<null>";
    std::string out;
    for (sched_task_cfg *node = list; node; node = node->next)
        out += std::string(node->task_name) + " ";
    sched_free_task_list(list);
    return out;
}

std::string describe(const sched_task_cfg &task) {
    return is_zero_record(task) ? "<zero>" : std::string(task.task_name) + "/" + task.login_id;
}

class AllocationFailureTest : public tr_test::SandboxTest {};

// Under valgrind, whose own operator new and delete take the place of this
// program's (its preloaded objects are named vgpreload_*).
bool under_valgrind() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

// The wrappers see the library's allocations of both kinds in this build
// (valgrind's operator new excepted: there only malloc and calloc fail, and
// valgrind itself looks for leaks).
TEST_F(AllocationFailureTest, LibraryAllocationsAreSeen) {
    make_store();
    g_alloc.live_count = 0;
    EXPECT_EQ(armed([] { return sched_xml_create_task_cfg(sample_task(1)); }), 0);
    if (!under_valgrind()) {
        EXPECT_GT(g_alloc.by_new, 0u);
    }
    EXPECT_GT(g_alloc.count, g_alloc.by_new) << "no malloc or calloc call was seen";
    EXPECT_EQ(g_alloc.live_count, 0u);
}

TEST_F(AllocationFailureTest, ConfigurationFolder) {
    tr_test::make_disk('a');
    const Case cases[] = {
        {"get_first_hdd_root",
         [] {
             char buf[256] = "x";
             int rc = armed([&] { return get_first_hdd_root(buf, sizeof buf, "/mnt", 4); });
             return std::to_string(rc) + " " + buf;
         },
         "-1 "},
        {"sched_create_config_folder",
         [] {
             rmdir(kFolder);
             forget_folder();
             return std::to_string(armed([] { return sched_create_config_folder(); })) +
                    (exists(kFolder) ? " made" : "");
         },
         "-1"},
    };
    for (const Case &c : cases) exercise(c);
}

TEST_F(AllocationFailureTest, TaskFiles) {
    fill_store();
    const Case cases[] = {
        {"get_xml_file_cnt",
         [] {
             forget_folder();
             return std::to_string(armed([] { return get_xml_file_cnt(); }));
         },
         "-1"},
        {"sched_xml_create_task_cfg over an old file",
         [] {
             sched_task_cfg old = sample_task(7, "alice", "old");
             EXPECT_EQ(sched_xml_create_task_cfg(old), 0);
             forget_folder();
             sched_task_cfg task = sample_task(7, "alice", "new");
             int rc = armed([&] { return sched_xml_create_task_cfg(task); });
             std::string out = std::to_string(rc) + " " +
                               describe(sched_xml_load_task_cfg(kOldTaskPath)) + " " +
                               folder_listing(kFolder);
             unlink(kOldTaskPath);
             return out;
         },
         "-1 old/alice 00000000000000000007.xml 00000000000000000050.xml "
         "00000000000000000100.xml "},
        {"sched_xml_load_task_cfg",
         [] { return describe(armed([] { return sched_xml_load_task_cfg(kTaskPath); })); },
         "<zero>"},
        {"sched_xml_get_value of a hex-coded text",
         [] {
             return text_or_null(armed([] { return sched_xml_get_value(kTaskPath, "login_id"); }));
         },
         "<null>"},
        {"sched_xml_update_value",
         [] {
             EXPECT_EQ(sched_xml_update_value(kTaskPath, "comment", "before", "status", "3",
                                              nullptr),
                       0);
             int rc = armed([] {
                 return sched_xml_update_value(kTaskPath, "comment", "after", "status", "4",
                                               nullptr);
             });
             sched_task_cfg task = sched_xml_load_task_cfg(kTaskPath);
             return std::to_string(rc) + " " + task.comment + " " + std::to_string(task.status) +
                    " " + folder_listing(kFolder);
         },
         "-1 before 3 00000000000000000050.xml 00000000000000000100.xml "},
        {"string_to_hexstring",
         [] { return text_or_null(armed([] { return string_to_hexstring("abc"); })); }, "<null>"},
        {"hexstring_to_string",
         [] { return text_or_null(armed([] { return hexstring_to_string("616263"); })); },
         "<null>"},
    };
    for (const Case &c : cases) exercise(c);
}

TEST_F(AllocationFailureTest, ListingAndLookup) {
    fill_store();
    mkdir(TASKROVER_SCRATCH_FOLDER, 0755);
    const Case cases[] = {
        {"sched_load_task_list of one user",
         [] {
             forget_folder();
             return names_of(armed([] { return sched_load_task_list("alice", 1); }));
         },
         "<null>"},
        {"sched_load_task_list of everyone",
         [] {
             return names_of(
                 armed([] { return sched_load_task_list(nullptr, TASKROVER_LIST_EVERY_TASK); }));
         },
         "<null>"},
        {"check_task_name of a free name",
         [] {
             forget_folder();
             return std::to_string(armed([] { return check_task_name("free", nullptr); }));
         },
         "-1"},
        {"sched_load_task",
         [] {
             forget_folder();
             return describe(armed([] { return sched_load_task("alice", kTaskName); }));
         },
         "<zero>"},
    };
    for (const Case &c : cases) exercise(c);
}

TEST_F(AllocationFailureTest, ResultFilesAndCommands) {
    fill_store();
    tr_test::FifoReader reader;
    const Case cases[] = {
        {"set_test_result",
         [] {
             return std::to_string(armed([] { return set_test_result("t", test_result{0, 5}); }));
         },
         "-1"},
        {"get_test_result",
         [] {
             EXPECT_EQ(set_test_result("t", test_result{0, 5}), 0);
             test_result verdict{-2, -2};
             int rc = armed([&] { return get_test_result("t", &verdict); });
             return rc != 0 ? std::to_string(rc)
                            : "0 " + std::to_string(verdict.result) + " " +
                                  std::to_string(verdict.size);
         },
         "-1"},
        {"set_cfg_result",
         [] { return std::to_string(armed([] { return set_cfg_result("c", 0); })); }, "-1"},
        {"get_cfg_result",
         [] {
             EXPECT_EQ(set_cfg_result("c", 0), 0);
             return std::to_string(armed([] { return get_cfg_result("c"); }));
         },
         "-1"},
        {"remove_result",
         [] {
             EXPECT_EQ(set_cfg_result("r", 0), 0);
             return std::to_string(armed([] { return remove_result("r"); }));
         },
         "-1"},
        {"send_command",
         [&reader] {
             int rc = armed([] { return send_command(9, "abc", 3); });
             reader.drain();
             return std::to_string(rc);
         },
         "-1"},
        {"sched_add_task",
         [&reader] {
             forget_folder();
             sched_task_cfg task = sample_task(300, "alice", "a3");
             int rc = armed([&] { return sched_add_task("alice", task); });
             reader.drain();
             return std::to_string(rc);
         },
         "-1"},
        {"sched_renew_task",
         [&reader] {
             sched_task_cfg task = sample_task(100, "alice", "a1");
             int rc = armed([&] { return sched_renew_task("alice", task); });
             reader.drain();
             return std::to_string(rc);
         },
         "-1"},
        {"sched_start_task",
         [&reader] {
             forget_folder();
             int rc = armed([] { return sched_start_task("alice", kTaskName); });
             reader.drain();
             return std::to_string(rc);
         },
         "-1"},
        {"sched_stop_task",
         [&reader] {
             int rc = armed([] { return sched_stop_task("alice", kTaskName); });
             reader.drain();
             return std::to_string(rc) + " " +
                    std::to_string(sched_xml_load_task_cfg(kTaskPath).status);
         },
         "-1 6"},
    };
    for (const Case &c : cases) exercise(c);
}

TEST_F(AllocationFailureTest, TextHelpers) {
    write_file("/tmp/lines", "\r\nfirst line\r\nsecond\n");
    std::FILE *lines = std::fopen("/tmp/lines", "r");
    ASSERT_NE(lines, nullptr);
    const Case cases[] = {
        {"parse_smb_path",
         [] {
             smb_path_parts parts;
             int rc = armed([&] { return parse_smb_path("//host/share/a/b", &parts); });
             return rc != 0 ? std::to_string(rc)
                            : std::string("0 ") + parts.host + " " + parts.share + " " +
                                  parts.share_path;
         },
         "-1"},
        {"double_passwd_comma",
         [] { return text_or_null(armed([] { return double_passwd_comma("a,b,"); })); }, "<null>"},
        {"url_string_encode",
         [] { return text_or_null(armed([] { return url_string_encode(0, "a b/c?d"); })); },
         "<null>"},
        {"shell_string_encode",
         [] { return text_or_null(armed([] { return shell_string_encode("it's $x"); })); },
         "<null>"},
        {"transcharset",
         [] {
             return text_or_null(
                 armed([] { return transcharset("caf\xc3\xa9", "UTF-8", "ISO-8859-1"); }));
         },
         "<null>"},
        {"fgetline",
         [lines] {
             std::rewind(lines);
             char buf[64];
             int n = armed([&] { return fgetline(lines, buf, sizeof buf); });
             return std::to_string(n) + " " + (n >= 0 ? buf : "");
         },
         "-1 "},
        {"debug_fprintf",
         [] {
             std::FILE *log = std::fopen("/tmp/log", "w");
             EXPECT_NE(log, nullptr);
             return std::to_string(armed([&] { return debug_fprintf(log, "f.c", 1, "x %d", 5); }));
         },
         "-1"},
    };
    for (const Case &c : cases) exercise(c);
    (void)std::fclose(lines);
}

// Scripted outside programs, first on PATH.
class ScriptedPath {
public:
    ScriptedPath() {
        tr_test::mkdir_p("/tmp/fakebin");
        const char *path = std::getenv("PATH");
        saved_ = path ? path : "";
        setenv("PATH", ("/tmp/fakebin:" + saved_).c_str(), 1);
    }
    ~ScriptedPath() { setenv("PATH", saved_.c_str(), 1); }
    void add(const std::string &name, const std::string &output) {
        write_file("/tmp/fakebin/" + name, "#!/bin/sh\nprintf '" + output + "'\n", 0755);
    }

private:
    std::string saved_;
};

std::string describe(const test_result &verdict) {
    return std::to_string(verdict.result) + " " + std::to_string(verdict.size);
}

// The private folders of the wget runs that a source test left in /tmp: none
// may outlive the test, whichever allocation failed.
std::string wget_folders_left() {
    std::string out;
    for (const std::string &name : list_dir("/tmp"))
        if (name.rfind("taskrover-wget.", 0) == 0) out += " left " + name;
    return out;
}

TEST_F(AllocationFailureTest, SourceTests) {
    ScriptedPath path;
    path.add("wget",
             "Length: 5\\nRemote file exists.\\n==> SIZE f.bin ... 5000\\n"
             "File '\"'\"'f.bin'\"'\"' exists.\\n");
    path.add("nmblookup", "querying nas on 10.0.0.255\\n10.0.0.5 nas<00>\\n");
    tr_test::mkdir_p("/tmp/work");
    write_file("/tmp/work/file", "abc");
    tr_test::mkdir_p(TASKROVER_SCRATCH_FOLDER);
    tr_test::mkdir_p("/mnt/music");
    write_file("/mnt/music/song.mp3", std::string(5000, 'm'));
    cifs_stand_in::reset();
    cifs_stand_in::add_share("//10.0.0.5/music", "/mnt/music", "bob", "se,cret");
    const Case cases[] = {
        {"test_http_conn",
         [] {
             return describe(armed([] { return test_http_conn("http://h/f", "u", "p"); })) +
                    wget_folders_left();
         },
         "-1 -1"},
        {"test_ftp_conn",
         [] {
             return describe(armed(
                        [] { return test_ftp_conn("ftp://h/f.bin", 0, "u", "p", "ISO-8859-1"); })) +
                    wget_folders_left();
         },
         "-1 -1"},
        {"get_ipstring_by_hostname",
         [] { return text_or_null(armed([] { return get_ipstring_by_hostname("nas"); })); },
         "<null>"},
        {"test_smb_conn",
         [] {
             std::string out = describe(armed([] {
                 return test_smb_conn("s", "//10.0.0.5/music/song.mp3", 0, "bob", "se,cret");
             }));
             for (const std::string &name : list_dir(TASKROVER_SCRATCH_FOLDER))
                 if (name.rfind("sched_test_mp", 0) == 0) out += " left " + name;
             for (const std::string &mount : cifs_stand_in::mounts_under(TASKROVER_SCRATCH_FOLDER))
                 out += " mounted " + mount;
             return out;
         },
         "-1 -1"},
        {"sched_test_download",
         [] {
             int rc = armed([] {
                 return sched_test_download("dl", "/tmp/work/file", 0, nullptr, nullptr, nullptr);
             });
             if (rc == 0) {
                 int status = 0;
                 while (waitpid(-1, &status, 0) < 0 && errno == EINTR) {
                 }
             }
             return std::to_string(rc);
         },
         "-1"},
    };
    for (const Case &c : cases) exercise(c);
}

}  // namespace
