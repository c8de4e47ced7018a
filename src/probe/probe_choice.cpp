// SPDX-License-Identifier: MIT
#include "probe/probe_choice.h"

#include <sys/stat.h>

#include <cstring>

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
    if (S_ISREG(st.st_mode) && dl_type == 0)
        return test_result{0, static_cast<int64_t>(st.st_size)};
    if (S_ISDIR(st.st_mode) && dl_type == 1) return test_result{0, -1};
    return test_result{-1, -1};
}

}  // namespace

test_result run_test_for(const char *id, const char *source, int dl_type, const char *user,
                         const char *password, const char *charset) {
    if (begins_with(source, "//")) return ::test_smb_conn(id, source, dl_type, user, password);
    if (begins_with(source, "http")) return ::test_http_conn(source, user, password);
    if (begins_with(source, "ftp"))
        return ::test_ftp_conn(source, dl_type, user, password, charset);
    return local_path_verdict(source, dl_type);
}

}  // namespace taskrover
