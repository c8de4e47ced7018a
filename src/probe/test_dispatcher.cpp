// Starting a source test in a child process: the caller gets 0 at once and
// collects the verdict later from the result file of its id.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "taskrover.h"
#include "util/c_boundary.h"
#include "util/descriptors.h"
#include "util/scratch_folder.h"

namespace taskrover {
namespace {

bool begins_with(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A local source is looked at through links: a link to a file stands for
// that file.
test_result local_path_verdict(const char *source, int dl_type) {
    struct stat st;
    if (::stat(source, &st) != 0) return test_result{-1, -1};
    if (S_ISREG(st.st_mode) && dl_type == 0) return test_result{0, static_cast<int64_t>(st.st_size)};
    if (S_ISDIR(st.st_mode) && dl_type == 1) return test_result{0, -1};
    return test_result{-1, -1};
}

test_result run_test_for(const char *id, const char *source, int dl_type, const char *user,
                         const char *password, const char *charset) {
    if (begins_with(source, "//")) return ::test_smb_conn(id, source, dl_type, user, password);
    if (begins_with(source, "http")) return ::test_http_conn(source, user, password);
    if (begins_with(source, "ftp")) return ::test_ftp_conn(source, dl_type, user, password, charset);
    return local_path_verdict(source, dl_type);
}

// The child keeps none of the caller's descriptors: a caller whose standard
// output is a web server's pipe would otherwise wait for the end of a test
// it meant to leave running. 0, 1 and 2 point at /dev/null instead.
void leave_callers_descriptors() {
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            if (null_fd != fd) ::dup2(null_fd, fd);
    }
    close_descriptors_from(null_fd >= 0 ? 3 : 0);
}

[[noreturn]] void run_child(const char *id, const char *source, int dl_type, const char *user,
                            const char *password, const char *charset) {
    leave_callers_descriptors();
    test_result verdict{-1, -1};
    try {
        verdict = run_test_for(id, source, dl_type, user, password, charset);
    } catch (...) {
        verdict = test_result{-1, -1};
    }
    ::set_test_result(id, verdict);
    // _exit: the caller's exit handlers must not run here, nor its buffered
    // output be written a second time.
    ::_exit(0);
}

int start_test(const char *id, const char *source, int dl_type, const char *user,
               const char *password, const char *charset) {
    if (id == nullptr || std::strchr(id, '/') != nullptr || source == nullptr) return -1;
    // Without a usable scratch folder no verdict could ever appear and the
    // caller would poll for ever: refuse before anything is started.
    if (!make_scratch_folder()) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) run_child(id, source, dl_type, user, password, charset);
    return 0;
}

}  // namespace
}  // namespace taskrover

extern "C" TASKROVER_API int sched_test_download(const char *id, const char *source, int dl_type,
                                                 const char *user, const char *password,
                                                 const char *charset) {
    return taskrover::guarded(-1, [&] {
        return taskrover::start_test(id, source, dl_type, user, password, charset);
    });
}
