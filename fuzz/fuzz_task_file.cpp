// SPDX-License-Identifier: MIT
// The task-file reader and single-field access on arbitrary file contents:
// nothing may be read or written out of bounds, every text field of the
// record stays NUL-terminated inside its width, and an update of a file
// that loads as a task writes the value it was given.
#include "fuzz_support.h"

namespace {

const char *const kElements[] = {
    "speed",      "percent",    "status",     "addat",      "execat",      "sched_type",
    "login_id",   "src",        "src_user",   "src_passwd", "dst",         "dst_user",
    "dst_passwd", "recur_type", "recur_date", "dl_type",    "incremental", "rename",
    "size",       "charset",    "comment",    "task_name",  "schedtask",   "",
};
constexpr size_t kElementCount = sizeof kElements / sizeof kElements[0];
const char kPath[] = "/tmp/fuzz-task.xml";

void check_record(const sched_task_cfg &t) {
    FUZZ_CHECK(fuzz::terminated(t.task_name));
    FUZZ_CHECK(fuzz::terminated(t.login_id));
    FUZZ_CHECK(fuzz::terminated(t.src));
    FUZZ_CHECK(fuzz::terminated(t.src_user));
    FUZZ_CHECK(fuzz::terminated(t.src_passwd));
    FUZZ_CHECK(fuzz::terminated(t.dst));
    FUZZ_CHECK(fuzz::terminated(t.dst_user));
    FUZZ_CHECK(fuzz::terminated(t.dst_passwd));
    FUZZ_CHECK(fuzz::terminated(t.execat));
    FUZZ_CHECK(fuzz::terminated(t.rename));
    FUZZ_CHECK(fuzz::terminated(t.charset));
    FUZZ_CHECK(fuzz::terminated(t.comment));
    FUZZ_CHECK(t.next == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::enter_sandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *element = kElements[data[0] % kElementCount];
    fuzz::write_whole(kPath, data + 1, size - 1);

    sched_task_cfg task = sched_xml_load_task_cfg(kPath);
    check_record(task);
    free(sched_xml_get_value(kPath, element));

    // A value with markup characters must come back as it went in.
    if (sched_xml_update_value(kPath, "comment", "<&\">", element, "7", nullptr) == 0) {
        char *comment = sched_xml_get_value(kPath, "comment");
        sched_task_cfg again = sched_xml_load_task_cfg(kPath);
        check_record(again);
        if (comment && std::strcmp(element, "comment") != 0) {
            FUZZ_CHECK(std::strcmp(comment, "<&\">") == 0);
        }
        free(comment);
    }
    unlink(kPath);
    return 0;
}
