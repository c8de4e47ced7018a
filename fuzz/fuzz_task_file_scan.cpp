// SPDX-License-Identifier: MIT
// The scanner of the writer's form against libxml2 on any bytes: either the
// scanner declines the file, or the record and the text of every element
// asked for are the same as libxml2 gives, both from the scanner itself
// and through the public readers with the scanner on and off.
#include <set>
#include <string>

#include "fuzz_support.h"
#include "store/task_file.h"
#include "store/task_file_batch.h"
#include "store/task_file_scan.h"
#include "store/xml_document.h"

namespace {

const char *const kNames[] = {
    "speed",      "percent",    "status",     "addat",      "execat",      "sched_type",
    "login_id",   "src",        "src_user",   "src_passwd", "dst",         "dst_user",
    "dst_passwd", "recur_type", "recur_date", "dl_type",    "incremental", "rename",
    "size",       "charset",    "comment",    "task_name",  "schedtask",   "",
};
const char kPath[] = "/tmp/fuzz-scan.xml";

// The names that follow a '<' in the input: also elements the fuzzer made up.
std::set<std::string> names_in(const std::string &bytes) {
    std::set<std::string> names(std::begin(kNames), std::end(kNames));
    for (size_t at = bytes.find('<'); at != std::string::npos && names.size() < 48;
         at = bytes.find('<', at + 1)) {
        size_t end = bytes.find_first_of("<>/ \n", at + 1);
        names.insert(bytes.substr(at + 1, end == std::string::npos ? end : end - at - 1));
    }
    return names;
}

// libxml2's content of the first child named name, as the library reads it.
bool libxml2_text(const char *name, std::string &text) {
    taskrover::XmlDocPtr doc = taskrover::parse_task_document(kPath);
    xmlNode *child = taskrover::first_child_named(taskrover::task_root(doc.get()), name);
    if (!child) return false;
    taskrover::XmlText content(xmlNodeGetContent(child));
    FUZZ_CHECK(content);
    text = reinterpret_cast<const char *>(content.get());
    return true;
}

bool same_value(char *a, char *b) {
    bool same = (!a && !b) || (a && b && std::strcmp(a, b) == 0);
    free(a);
    free(b);
    return same;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::enter_sandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    fuzz::write_whole(kPath, data, size);

    taskrover::set_task_file_scan_enabled(true);
    std::string scanned = bytes;
    taskrover::RecordScan record_scan;
    bool claimed = record_scan.claim(scanned);
    FUZZ_CHECK(scanned == bytes);  // the bytes are handed on as they came
    sched_task_cfg fast = sched_xml_load_task_cfg(kPath);

    taskrover::set_task_file_scan_enabled(false);
    sched_task_cfg slow = sched_xml_load_task_cfg(kPath);
    taskrover::set_task_file_scan_enabled(true);
    // Declined or not, the public reader gives libxml2's record.
    FUZZ_CHECK(std::memcmp(&fast, &slow, sizeof fast) == 0);
    if (claimed) FUZZ_CHECK(std::memcmp(&record_scan.record(), &slow, sizeof slow) == 0);

    for (const std::string &name : names_in(bytes)) {
        taskrover::ElementScan element_scan(name.c_str());
        bool element_claimed = element_scan.claim(scanned);
        FUZZ_CHECK(scanned == bytes);
        // Both scans read the same form.
        FUZZ_CHECK(element_claimed == claimed);
        if (element_claimed) {
            std::string expected;
            bool found = libxml2_text(name.c_str(), expected);
            FUZZ_CHECK(found == (element_scan.text() != nullptr));
            if (found) FUZZ_CHECK(expected == element_scan.text());
        }
        char *fast_value = sched_xml_get_value(kPath, name.c_str());
        taskrover::set_task_file_scan_enabled(false);
        char *slow_value = sched_xml_get_value(kPath, name.c_str());
        taskrover::set_task_file_scan_enabled(true);
        FUZZ_CHECK(same_value(fast_value, slow_value));
    }
    unlink(kPath);
    return 0;
}
