// test: whether a download source can be reached, through the library's
// source test, which runs in a child process and leaves its verdict in a
// result file.
//
// The library does not hand back the child's process id, so the tool runs
// the test from a helper process of its own, in a process group of its own:
// the helper starts the test and reaps its child, the tool waits for the
// helper. On a time-out or an interrupt the tool ends the whole group (the
// test child and any program it runs) and, being a child subreaper,
// collects everything that was left of it. The verdict is read only after
// the test child has ended, so it is never seen half written.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli_error.h"
#include "commands.h"
#include "passwords.h"
#include "taskrover.h"

namespace taskrover_cli {
namespace {

volatile sig_atomic_t g_interrupted = 0;
void note_interrupt(int) { g_interrupted = 1; }

struct TestOptions {
    std::string source;
    bool folder = false;
    std::string user;
    std::string charset;
    std::string id;
    double timeout = 60;
    CLI::Option *charset_opt = nullptr;
    CLI::Option *user_opt = nullptr;
};

constexpr int kHelperCouldNotStart = 3;
constexpr double kLongestTimeout = 86400.0 * 365;  // a year

// Runs in the helper process: start the test and wait for its child.
[[noreturn]] void run_helper(const TestOptions &o, const std::optional<std::string> &password) {
    setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);  // the tool's, not the test's
    int started = sched_test_download(o.id.c_str(), o.source.c_str(), o.folder ? 1 : 0,
                                      o.user_opt->count() ? o.user.c_str() : nullptr,
                                      password ? password->c_str() : nullptr,
                                      o.charset_opt->count() ? o.charset.c_str() : nullptr);
    if (started != 0) _exit(kHelperCouldNotStart);
    int status;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    _exit(0);
}

void reap_all_children() {
    int status;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

// Ends the helper's group, while the helper is not yet reaped (so that its
// process id still names the group), and collects every process of it that
// became ours.
void end_test_group(pid_t helper) {
    kill(-helper, SIGKILL);
    reap_all_children();
}

// After the helper has ended: zombies of the test are collected, and should
// a program of the test still run, the group it is in is ended as well
// (a living member keeps the group id from being used again).
void collect_leftovers(pid_t helper) {
    int status;
    for (;;) {
        pid_t p = waitpid(-1, &status, WNOHANG);
        if (p > 0 || (p < 0 && errno == EINTR)) continue;
        if (p == 0) end_test_group(helper);
        return;
    }
}

class Spinner {
public:
    Spinner(bool on, const std::string &source) : on_(on), label_("testing " + printable(source) + " ") {}
    ~Spinner() { clear(); }
    void tick() {
        if (!on_) return;
        static const char frames[] = "|/-\\";
        std::fprintf(stderr, "\r%s%c", label_.c_str(), frames[frame_++ % 4]);
        std::fflush(stderr);
    }
    void clear() {
        if (on_ && frame_ > 0) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        frame_ = 0;
    }

private:
    bool on_;
    std::string label_;
    unsigned frame_ = 0;
};

int run_test(TestOptions &o) {
    if (o.id.empty()) o.id = "taskrover-test-" + std::to_string(getpid());
    if (o.id.find('/') != std::string::npos) throw UsageError("--id must not contain '/'");
    if (o.source.empty()) throw UsageError("the source must not be empty");
    // The upper limit keeps the deadline within what the clock can count;
    // written as a negation, the test also refuses NaN (which compares false).
    if (!(o.timeout >= 0 && o.timeout <= kLongestTimeout))
        throw UsageError("--timeout must be from 0 to " + std::to_string(long(kLongestTimeout)) + " seconds");
    std::optional<std::string> password = read_password(
        kSourcePasswordVariable, o.user_opt->count() ? "Password for " + printable(o.user) + ": " : "");

    // A verdict left over under the same id must not pass for this one.
    remove_result(o.id.c_str());
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction interrupt = {};
    interrupt.sa_handler = note_interrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &interrupt, nullptr);

    std::fflush(nullptr);
    pid_t helper = fork();
    if (helper < 0) throw Failure("cannot start the test: fork failed");
    if (helper == 0) run_helper(o, password);
    setpgid(helper, helper);
    if (password) explicit_bzero(&(*password)[0], password->size());

    Spinner spinner(isatty(STDERR_FILENO) != 0, o.source);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(o.timeout));
    int status = 0;
    for (;;) {
        pid_t done = waitpid(helper, &status, WNOHANG);
        if (done == helper) break;
        bool late = o.timeout > 0 && std::chrono::steady_clock::now() >= deadline;
        if (g_interrupted || late) {
            spinner.clear();
            end_test_group(helper);
            remove_result(o.id.c_str());
            if (g_interrupted) throw CommandError(130, "test interrupted");
            throw Failure("no verdict within " + CLI::detail::to_string(o.timeout) + " seconds");
        }
        spinner.tick();
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    spinner.clear();
    collect_leftovers(helper);  // nothing of the test may stay behind
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kHelperCouldNotStart)
        throw Failure("the test could not be started (id " + printable(o.id) + ")");

    test_result verdict;
    int read = get_test_result(o.id.c_str(), &verdict);
    remove_result(o.id.c_str());
    if (read != 0)
        throw Failure("the test left no verdict in /tmp/taskrover/sched_result_" + printable(o.id));
    if (verdict.result != 0) {
        std::cout << "not reachable\n";
        return kExitFailure;
    }
    if (verdict.size >= 0)
        std::cout << "reachable, " << verdict.size << " bytes\n";
    else
        std::cout << "reachable, " << (o.folder ? "a folder" : "size not known") << '\n';
    return 0;
}

}  // namespace

void add_test_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<TestOptions>();
    CLI::App *cmd = app.add_subcommand("test", "test whether a download source can be reached");
    cmd->add_option("source", o->source, "ftp://, http(s)://, //host/share/path or a local path")
        ->required()->type_name("SOURCE");
    cmd->add_flag("--folder", o->folder, "the source must be a folder (default: a file)");
    o->user_opt = cmd->add_option("--user,-u", o->user, "user name for the source")->type_name("USER");
    o->charset_opt = cmd->add_option("--charset", o->charset, "character set of an FTP server's names")
                         ->type_name("CHARSET");
    cmd->add_option("--id", o->id, "key of the result file (default: taskrover-test-<pid>)")->type_name("ID");
    cmd->add_option("--timeout", o->timeout, "seconds to wait for the verdict, 0 for no limit (default 60)")
        ->type_name("SECONDS");
    cmd->footer("Prints \"reachable\" (with the size when known) and exits 0, or prints\n"
                "\"not reachable\" and exits 1. The password comes from TASKROVER_SRC_PASSWORD,\n"
                "or from a prompt without echo when --user is given on a terminal.");
    commands.push_back({cmd, [o] { return run_test(*o); }});
}

}  // namespace taskrover_cli
