// SPDX-License-Identifier: MIT
// test: whether a download source can be reached, through the library's
// source test, which runs in a child process and leaves its verdict in a
// result file.
//
// The library does not hand back the child's process id, so the tool runs
// the test from a helper process of its own, in a process group of its own:
// the helper starts the test and reaps its child, the tool waits for the
// helper. On a time-out or an interrupt the tool ends the whole group (the
// test child and any program it runs) and, being a child subreaper,
// collects everything that was left of it. Should the tool itself be killed
// (SIGKILL, which it cannot catch), the helper learns it from its
// parent-death signal and ends its whole group, so no wget outlives the
// tool. The verdict is read only after the test child has ended, so it is
// never seen half written.
#include <fcntl.h>
#include <iconv.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
#include "source_checks.h"
#include "task_fields.h"
#include "taskrover.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

volatile sig_atomic_t g_interrupted = 0;  // the signal's number
void note_interrupt(int number) {
    if (g_interrupted == 0) g_interrupted = number;
}

// In the helper: the tool is gone, and everything of the test goes with it.
void end_own_group(int) { kill(0, SIGKILL); }

struct TestOptions {
    std::string source;
    bool folder = false;
    std::string user;
    std::string charset;
    std::string id;
    double timeout = 60;
    bool password_stdin = false;
    bool json = false;
    CLI::Option *charset_opt = nullptr;
    CLI::Option *user_opt = nullptr;
};

constexpr int kHelperCouldNotStart = 3;
constexpr double kLongestTimeout = 86400.0 * 365;  // a year

// Runs in the helper process: start the test and wait for its child. When
// the library refuses to start it, the helper writes errno into refusal (the
// reason the library gives) and ends with kHelperCouldNotStart.
[[noreturn]] void run_helper(const TestOptions &o, const std::optional<std::string> &password,
                             pid_t tool, int refusal) {
    setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);  // the tool's, not the test's
    struct sigaction orphaned = {};
    orphaned.sa_handler = end_own_group;
    sigemptyset(&orphaned.sa_mask);
    sigaction(SIGUSR2, &orphaned, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR2);
    if (getppid() != tool) end_own_group(0);  // the tool died before the line above
    int started = sched_test_download(o.id.c_str(), o.source.c_str(), o.folder ? 1 : 0,
                                      o.user_opt->count() ? o.user.c_str() : nullptr,
                                      password ? password->c_str() : nullptr,
                                      o.charset_opt->count() ? o.charset.c_str() : nullptr);
    if (started != 0) {
        int error = errno;
        ssize_t written = write(refusal, &error, sizeof error);
        (void)written;  // without it the tool says only that nothing started
        _exit(kHelperCouldNotStart);
    }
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
    Spinner(bool on, const std::string &source)
        : on_(on), label_("testing " + printable(source) + " ") {}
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

// "root", "bob", or "uid 1234" where the user has no name.
std::string user_name(uid_t uid) {
    struct passwd *entry = getpwuid(uid);
    return entry ? printable(entry->pw_name) : "uid " + std::to_string(uid);
}

// Why the library refused to start the test (its errno), as the tool's
// refusal with its exit status.
CommandError refusal(int error, const std::string &id) {
    const std::string folder = TASKROVER_SCRATCH_FOLDER;
    struct stat st;
    if (error == EACCES && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        access(folder.c_str(), W_OK | X_OK) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        const bool own = st.st_uid == geteuid();
        std::string whose = own ? "yours" : user_name(st.st_uid) + "'s";
        std::string fix = own ? "make it writable (chmod u+w " + folder + ")"
                              : "run the test as " + user_name(st.st_uid);
        return CommandError(kExitCannotTest, "cannot write " + folder + " (" + whose + ", mode " +
                                                 mode + "): " + fix);
    }
    switch (error) {
    case EACCES:
    case ENOENT:
        return CommandError(kExitCannotTest,
                            std::string("the test could not be started: ") + std::strerror(error) +
                                " (is the library's test helper taskrover-probe installed?)");
    case EPERM:
    case ENOTDIR:
        return CommandError(kExitCannotTest,
                            "cannot use " + folder +
                                ": it is not a folder that only root or you control");
    case EEXIST:
        return Failure("the name of --id " + printable(id) + " in " + folder +
                       " holds something that is not yours: choose another --id");
    case ENAMETOOLONG: return UsageError("--id is too long for a file name in " + folder);
    default:
        return Failure("the test could not be started (id " + printable(id) +
                       "): " + std::strerror(error));
    }
}

// What the library says about a verdict of -1, or an empty text; for a
// folder asked for as a file, how to ask for a folder.
std::string reason_for(const TestOptions &o) {
    std::unique_ptr<char, decltype(&free)> text(get_test_reason(o.id.c_str()), &free);
    if (!text) return "";
    std::string reason = text.get();
    if (reason == TASKROVER_REASON_IS_A_FOLDER && !o.folder)
        reason += " (test folders with --folder)";
    return reason;
}

// The outcome of the test: one line of text, or one JSON object, and the
// exit status. size is -1 when unknown; reason is empty for a reached source.
int report(const TestOptions &o, bool reached, long long size, const std::string &reason,
           bool timed_out) {
    if (o.json) {
        nlohmann::json j = {{"source", o.source},
                            {"folder", o.folder},
                            {"reachable", reached},
                            {"size", size >= 0 ? nlohmann::json(size) : nlohmann::json(nullptr)},
                            {"size_text",
                             size >= 0 ? nlohmann::json(size_text(size)) : nlohmann::json(nullptr)},
                            {"reason",
                             reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(reason)},
                            {"timeout", timed_out}};
        std::cout << json_line(j) << '\n';
    } else if (!reached) {
        // The library gives reasons in printable ASCII, escapes included.
        std::cout << "not reachable" << (reason.empty() ? "" : ": " + reason) << '\n';
    } else if (size >= 1024) {
        std::cout << "reachable, " << size_text(size) << " (" << plural(size, "byte", "bytes")
                  << ")\n";
    } else if (size >= 0) {
        std::cout << "reachable, " << plural(size, "byte", "bytes") << '\n';
    } else {
        std::cout << "reachable, " << (o.folder ? "a folder" : "size not known") << '\n';
    }
    if (reached) return 0;
    return timed_out ? kExitTimedOut : kExitFailure;
}

int run_test(TestOptions &o) {
    if (o.id.empty()) o.id = "taskrover-test-" + std::to_string(getpid());
    if (o.id.find('/') != std::string::npos) throw UsageError("--id must not contain '/'");
    if (o.source.empty()) throw UsageError("the source must not be empty");
    if (o.user_opt->count() && has_control_byte(o.user))
        throw UsageError("--src-user holds a control character");
    SourceCredentials credentials;
    if (o.user_opt->count()) credentials.user = o.user;
    credentials.password_stdin = o.password_stdin;
    check_source_credentials(credentials);
    // The upper limit keeps the deadline within what the clock can count;
    // written as a negation, the test also refuses NaN (which compares false).
    if (!(o.timeout >= 0 && o.timeout <= kLongestTimeout))
        throw UsageError("--timeout must be from 0 to " + std::to_string(long(kLongestTimeout)) +
                         " seconds");
    // What the tool can see is wrong, or missing, comes before any prompt.
    // Credentials inside the URL are a fault of the command line, as in add.
    if (url_holds_credentials(o.source)) throw UsageError(kCredentialsInUrl);
    std::string problem = source_problem(o.source, o.folder);
    if (!problem.empty()) throw CommandError(kExitBadSource, problem);
    std::string missing = missing_for_test(o.source);
    if (!missing.empty()) throw CommandError(kExitCannotTest, missing);
    if (o.charset_opt->count()) {
        iconv_t cd = iconv_open("UTF-8", o.charset.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw UsageError("--charset: unknown character set " + printable(o.charset));
        iconv_close(cd);
    }
    std::optional<std::string> password = read_source_password(credentials);

    // A verdict left over under the same id must not pass for this one.
    remove_result(o.id.c_str());
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction interrupt = {};
    interrupt.sa_handler = note_interrupt;
    sigemptyset(&interrupt.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &interrupt, nullptr);

    int refusal_pipe[2];
    if (pipe2(refusal_pipe, O_CLOEXEC) != 0) throw Failure("cannot start the test: no pipe");
    std::fflush(nullptr);
    pid_t tool = getpid();
    pid_t helper = fork();
    if (helper < 0) throw Failure("cannot start the test: fork failed");
    if (helper == 0) run_helper(o, password, tool, refusal_pipe[1]);
    close(refusal_pipe[1]);
    struct ClosedAtEnd {
        int fd;
        ~ClosedAtEnd() { close(fd); }
    } refusal_end{refusal_pipe[0]};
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
            if (g_interrupted)
                throw CommandError(128 + g_interrupted,
                                   std::string("test interrupted (") +
                                       (g_interrupted == SIGINT    ? "SIGINT"
                                        : g_interrupted == SIGTERM ? "SIGTERM"
                                                                   : "SIGHUP") +
                                       ")");
            return report(o, false, -1,
                          "no verdict within " +
                              (o.timeout == 1 ? std::string("1 second")
                                              : CLI::detail::to_string(o.timeout) + " seconds") +
                              " (--timeout)",
                          true);
        }
        spinner.tick();
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    spinner.clear();
    collect_leftovers(helper);  // nothing of the test may stay behind
    if (WIFEXITED(status) && WEXITSTATUS(status) == kHelperCouldNotStart) {
        int error = 0;
        if (read(refusal_end.fd, &error, sizeof error) == sizeof error) throw refusal(error, o.id);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kHelperCouldNotStart)
        throw Failure("the test could not be started (id " + printable(o.id) + ")");

    test_result verdict;
    int read_status = get_test_result(o.id.c_str(), &verdict);
    std::string reason = read_status == 0 && verdict.result != 0 ? reason_for(o) : "";
    remove_result(o.id.c_str());
    if (read_status != 0)
        throw Failure("the test left no verdict in " TASKROVER_RESULT_PREFIX + printable(o.id));
    return report(o, verdict.result == 0, verdict.result == 0 ? verdict.size : -1, reason,
                  reason == TASKROVER_REASON_TIME_OUT);
}

}  // namespace

void add_test_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<TestOptions>();
    CLI::App *cmd = app.add_subcommand("test", "test whether a download source can be reached");
    cmd->add_option("source", o->source, "ftp://, http(s)://, //host/share/path or a local path")
        ->required()
        ->type_name("SOURCE");
    cmd->add_flag("--folder", o->folder, "the source must be a folder (default: a file)");
    o->user_opt = cmd->add_option("--src-user,--user,-u", o->user,
                                  "user name for the source (--user is the same)")
                      ->type_name("USER");
    o->charset_opt =
        cmd->add_option("--charset", o->charset, "character set of an FTP server's names")
            ->type_name("CHARSET");
    cmd->add_option("--id", o->id, "key of the result file (default: taskrover-test-<pid>)")
        ->type_name("ID");
    cmd->add_option("--timeout", o->timeout,
                    "seconds to wait for the verdict, 0 for no limit (default 60)")
        ->type_name("SECONDS");
    cmd->add_flag("--password-stdin", o->password_stdin,
                  "read the password from the first line of standard input");
    cmd->add_flag("--json", o->json, "the verdict as one JSON object");
    cmd->footer(
        "Prints \"reachable\" (with the size when known) and exits 0, or prints\n"
        "\"not reachable\" (with a reason where one is known: \"HTTP 404\", \"connection\n"
        "refused\", \"login incorrect\", ...) and exits 1, or 7 when the source did not\n"
        "answer in time (the test's own time-out, or --timeout). Exits 2 for a command\n"
        "line it cannot use, 3 for a source that cannot be right as written, 4 when a\n"
        "program or privilege the test needs is missing, 128 + N on signal N.\n"
        "With --src-user the password comes from TASKROVER_SRC_PASSWORD,\n"
        "--password-stdin, or a prompt without echo on a terminal; without one the test\n"
        "is refused.");
    commands.push_back({cmd, [o] { return run_test(*o); }});
}

}  // namespace taskrover_cli
