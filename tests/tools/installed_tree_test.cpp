// SPDX-License-Identifier: MIT
// An install under a prefix chosen at install time (cmake --install
// --prefix) works as it stands: the installed tool finds the installed
// library, and the library finds its test helper beside itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Far longer than an install or a test run of the tree takes: only a fault
// reaches it, and the program is then stopped by its alarm.
constexpr unsigned kLimitSeconds = 300;

// Runs argv with standard output read to its end; standard error dropped.
Outcome run(const std::vector<std::string> &args) {
    Outcome outcome;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return outcome;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(null_fd, 2);
        alarm(kLimitSeconds);  // kept across execv
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            outcome.out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        ADD_FAILURE() << args.at(0) << " did not end within " << kLimitSeconds << " s";
    return outcome;
}

class InstalledTree : public tr_test::SandboxTest {};

TEST_F(InstalledTree, TestsRunFromAnyPrefix) {
    const char *cmake = std::getenv("TASKROVER_CMAKE");
    const char *build = std::getenv("TASKROVER_BUILD_DIR");
    const char *libdir = std::getenv("TASKROVER_INSTALL_LIBDIR");
    ASSERT_TRUE(cmake && build && libdir);
    const std::string prefix = "/tmp/some/prefix";
    ASSERT_EQ(run({cmake, "--install", build, "--prefix", prefix}).status, 0);
    EXPECT_EQ(access((prefix + "/" + libdir + "/taskrover/taskrover-probe").c_str(), X_OK), 0);
    if (access((prefix + "/bin/taskrover").c_str(), X_OK) != 0)
        GTEST_SKIP() << "built without the tools";

    tr_test::mkdir_p("/tmp/work");
    tr_test::write_file("/tmp/work/file", "12345");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"test", "/tmp/work/file", "--timeout", "60"}, 0, "reachable, 5 bytes\n"},
        {{"test", "/tmp/work", "--folder", "--timeout", "60"}, 0, "reachable, a folder\n"},
        {{"test", "/tmp/work/missing", "--timeout", "60"},
         1,
         "not reachable: No such file or directory (errno 2, ENOENT)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        // A build without an install RPATH (a distribution package's, whose
        // library lives in the loader's own folders) finds it through the
        // loader's path; any other build finds it beside the tool.
        const char *no_rpath = std::getenv("TASKROVER_SKIP_INSTALL_RPATH");
        if (no_rpath && std::string(no_rpath) == "1")
            setenv("LD_LIBRARY_PATH", (prefix + "/" + libdir).c_str(), 1);
        std::vector<std::string> argv = tr_test::program_command(prefix + "/bin/taskrover");
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome o = run(argv);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
    }
}

}  // namespace
