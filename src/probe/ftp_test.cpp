// The FTP source test: wget in spider mode, first with an active and then
// with a passive data connection, decides whether an FTP file or folder can
// be reached and learns a file's size.
#include <cstring>
#include <string>

#include "probe/wget_invocation.h"
#include "probe/wget_output.h"
#include "taskrover.h"
#include "util/c_boundary.h"
#include "util/charset.h"
#include "util/url_escape.h"

namespace taskrover {
namespace {

constexpr test_result kUnreachable{-1, -1};

// A file's URL must not end with '/', a folder's must; other kinds are
// tested as a folder whatever the URL's end.
bool breaks_slash_rule(const char *url, int dl_type) {
    bool ends_with_slash = url[std::strlen(url) - 1] == '/';
    return (dl_type == 0 && ends_with_slash) || (dl_type == 1 && !ends_with_slash);
}

// The URL as wget receives it: in the server's character set when one is
// given and the conversion works, then percent-encoded.
std::optional<std::string> url_for_wget(const char *url, const char *charset) {
    std::optional<std::string> converted;
    if (charset && *charset) converted = convert_charset(url, "UTF-8", charset);
    return encode_url(false, converted ? *converted : std::string(url));
}

// The size of a file and whether a size line has been read; they belong to
// the whole test, so a size read in the first attempt stays for the second.
struct FileSize {
    int64_t value = -1;
    bool read = false;
};

enum class Verdict { reachable, unreachable, undecided };

Verdict read_file_attempt(std::FILE *output, FileSize *size) {
    char line[kWgetLineBufferSize];
    while (fgetline(output, line, sizeof line) >= 0) {
        if (!size->read) {
            if (std::optional<int64_t> value = ftp_size_line(line)) {
                size->value = *value;
                size->read = true;
                continue;
            }
        }
        if (is_ftp_confirmation(line)) return Verdict::reachable;
    }
    return Verdict::undecided;
}

Verdict read_folder_attempt(std::FILE *output) {
    char line[kWgetLineBufferSize];
    while (fgetline(output, line, sizeof line) >= 0)
        if (is_ftp_folder_failure(line)) return Verdict::unreachable;
    return Verdict::reachable;
}

test_result ftp_test(const char *url, int dl_type, const char *user, const char *password,
                     const char *charset) {
    if (!url || !*url || breaks_slash_rule(url, dl_type)) return kUnreachable;
    std::optional<std::string> encoded = url_for_wget(url, charset);
    // A word starting with '-' would be an option to wget, not a URL.
    if (!encoded || encoded->empty() || (*encoded)[0] == '-') return kUnreachable;
    std::optional<WgetLogin> login = WgetLogin::prepare(user, password);
    if (!login) return kUnreachable;

    FileSize size;
    for (bool active : {true, false}) {
        std::vector<std::string> options{"--spider", "-T6", "-t1"};
        if (active) options.push_back("--no-passive-ftp");
        std::optional<RunningCommand> wget =
            RunningCommand::start(wget_command(options, *encoded, *login));
        if (!wget) continue;
        Verdict verdict = dl_type == 0 ? read_file_attempt(wget->output(), &size)
                                       : read_folder_attempt(wget->output());
        // Silence from a wget that never ran is no clean folder listing.
        if (verdict == Verdict::reachable && dl_type != 0 &&
            !program_was_executed(wget->finish()))
            continue;
        if (verdict == Verdict::reachable) return test_result{0, dl_type == 0 ? size.value : -1};
        if (verdict == Verdict::unreachable) return kUnreachable;
    }
    return kUnreachable;
}

}  // namespace
}  // namespace taskrover

extern "C" test_result test_ftp_conn(const char *url, int dl_type, const char *user,
                                     const char *password, const char *charset) {
    return taskrover::guarded(taskrover::kUnreachable, [&] {
        return taskrover::ftp_test(url, dl_type, user, password, charset);
    });
}
