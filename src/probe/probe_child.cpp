// SPDX-License-Identifier: MIT
#include "probe/probe_child.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/descriptors.h"
#include "platform/scratch_entry.h"
#include "platform/scratch_folder.h"
#include "platform/unique_handles.h"
#include "probe/probe_choice.h"
#include "probe/probe_program.h"
#include "probe/probe_protocol.h"
#include "probe/reason_file.h"
#include "probe/result_file.h"

extern char **environ;

namespace taskrover {
namespace {

std::optional<std::string> optional_text(const char *text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// The request waits in a pipe before the fork: the parent returns at once
// and never blocks on a helper that reads late or never. The pipe is made
// large enough for the whole request, or nothing is started.
UniqueFd request_pipe(const std::string &request) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return UniqueFd();
    UniqueFd write_end(fds[1]);
    UniqueFd read_end(fds[0]);
    int capacity = ::fcntl(write_end.get(), F_GETPIPE_SZ);
    if (capacity >= 0 && request.size() > static_cast<size_t>(capacity))
        ::fcntl(write_end.get(), F_SETPIPE_SZ, static_cast<int>(request.size()));
    if (::fcntl(write_end.get(), F_SETFL, O_NONBLOCK) != 0) return UniqueFd();
    if (!write_all(write_end.get(), request) || !write_end.close()) return UniqueFd();
    return read_end;
}

// Everything the child needs, made before the fork.
struct PreparedChild {
    std::string program;
    std::vector<std::string> args;
    std::vector<char *> argv;
    char **envp = nullptr;
    UniqueFd null_fd;
    UniqueFd request_fd;
    // Where the child leaves a failed verdict when the helper cannot be
    // executed, written as every verdict is. Empty paths when the id names
    // no result file.
    PreparedScratchFile failed_verdict;
    // An earlier test's reason under the id, which must not stand beside
    // that verdict; empty where the id has no reason file.
    std::string earlier_reason;
};

std::optional<PreparedChild> prepare(const char *id, const char *source, int dl_type,
                                     const char *user, const char *password, const char *charset) {
    PreparedChild child;
    // A helper that cannot be executed would leave the failed verdict for
    // every source: nothing is started.
    if (!probe_program_runnable()) return std::nullopt;
    const std::string &helper = probe_program();
    if (!probe_launcher().empty()) child.args.push_back(probe_launcher());
    child.args.push_back(helper);
    child.args.push_back(std::to_string(kProbeProtocolVersion));
    child.args.push_back(id);
    child.program = child.args.front();
    for (std::string &arg : child.args) child.argv.push_back(arg.data());
    child.argv.push_back(nullptr);
    // The caller's environment, as any program it started would get it
    // (PATH and proxies for wget).
    child.envp = environ;

    ProbeRequest request;
    request.source = source;
    request.dl_type = dl_type;
    request.user = optional_text(user);
    request.password = optional_text(password);
    // iconv here, in the caller's process and before the fork: the helper
    // is a static program, which cannot load iconv's modules reliably.
    request.server_source = server_source_for(source, charset);
    child.request_fd = request_pipe(encode_probe_request(request));
    if (!child.request_fd) return std::nullopt;
    child.null_fd = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!child.null_fd) return std::nullopt;

    if (std::optional<std::string> name = result_name(id))
        child.failed_verdict = prepare_scratch_file(*name);
    if (std::optional<std::string> name = reason_name(id))
        child.earlier_reason = std::string(kScratchFolder) + "/" + *name;
    return child;
}

// In the child, when the helper cannot be executed. Only system calls: no
// allocation, no stdio, no lock.
void leave_failed_verdict(const void *prepared) {
    const PreparedChild &child = *static_cast<const PreparedChild *>(prepared);
    if (child.failed_verdict.path.empty()) return;
    if (!child.earlier_reason.empty()) ::unlink(child.earlier_reason.c_str());
    write_prepared_scratch_file(child.failed_verdict, kFailedVerdictText,
                                sizeof kFailedVerdictText - 1);
}

}  // namespace

int start_probe_child(const char *id, const char *source, int dl_type, const char *user,
                      const char *password, const char *charset) {
    std::optional<PreparedChild> child = prepare(id, source, dl_type, user, password, charset);
    if (!child) return -1;
    // The child, set up by spawn_child: 0, 1 and 2 on /dev/null (a caller
    // whose standard output is a web server's pipe would otherwise wait for
    // the end of a test it meant to leave running), the request on 3,
    // nothing else of the caller's, every signal at its default action.
    ChildLayout layout;
    for (int &fd : layout.standard) fd = child->null_fd.get();
    static_assert(kProbeRequestFd == 3, "the request is the first descriptor after 0 to 2");
    const int request_fd = child->request_fd.get();
    layout.inherited = &request_fd;
    layout.inherited_count = 1;
    // Like every end of the child, one that cannot be set up or execute the
    // helper is status 0 (an _exit: no exit handler of the caller's runs).
    layout.failure_status = 0;
    const ProgramImage image{child->program.c_str(), child->argv.data(), child->envp};
    return spawn_child(layout, image, leave_failed_verdict, &*child) < 0 ? -1 : 0;
}

}  // namespace taskrover
