// SPDX-License-Identifier: MIT
// Reading and rewriting single elements of a task file without going
// through the whole record: the owner check of task control reads login_id,
// stop and remove rewrite status.
#include "store/field_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/c_boundary.h"
#include "platform/unique_handles.h"
#include "store/hex_codec.h"
#include "store/store_lock.h"
#include "store/task_file.h"
#include "store/task_file_batch.h"
#include "store/task_file_scan.h"
#include "store/xml_document.h"
#include "store/xml_text.h"
#include "taskrover.h"

namespace taskrover {

char *read_element(const char *path, const char *element) {
    if (!path || !element) return nullptr;
    QuietLibxml quiet;  // declared first: in force until the document is freed
    ElementScan scan(element);
    XmlDocPtr doc = parse_task_document(path, &scan);
    XmlText content;
    const char *text = nullptr;
    if (scan.claimed()) {
        text = scan.text();
    } else if (doc) {
        if (xmlNode *child = first_child_named(task_root(doc.get()), element)) {
            content.reset(xmlNodeGetContent(child));
            text = reinterpret_cast<const char *>(content.get());
        }
    }
    if (!text) return nullptr;
    if (is_hex_coded_element(element)) return hex_decode_text(text);
    return malloc_copy(text, std::strlen(text));
}

namespace {

// Replaces everything the element held by one text node. The text is stored
// as character data, never parsed as markup, so "&" or "<" in a value comes
// back as itself.
void set_text(xmlNode *element, const char *text) {
    xmlNodeSetContent(element, nullptr);
    if (*text) xmlNodeAddContent(element, BAD_CAST text);
}

void apply(xmlNode *root, const ElementValue &pair) {
    xmlNode *child = first_child_named(root, pair.first);
    if (!child) return;  // no element is ever added
    if (!is_hex_coded_element(pair.first)) {
        set_text(child, pair.second);
        return;
    }
    MallocPtr<char> hex(hex_encode_text(pair.second));
    // Out of memory: the update fails rather than emptying the element.
    if (!hex) throw std::bad_alloc();
    set_text(child, hex.get());
}

// True when every value that would be stored as it stands can be carried by
// XML. One that cannot (a control character, bytes that are not UTF-8) would
// be written without complaint and leave a file that no longer parses: the
// task and its owner lost. Values for absent elements are never stored, and
// hex-coded ones can carry any byte.
bool plain_values_fit_xml(xmlNode *root, const std::vector<ElementValue> &pairs) {
    for (const ElementValue &pair : pairs) {
        if (is_hex_coded_element(pair.first) || !first_child_named(root, pair.first)) continue;
        if (!is_xml_text(pair.second, std::strlen(pair.second))) return false;
    }
    return true;
}

// The file a path names, with symbolic links resolved, so that the update
// lands in the linked file instead of replacing the link.
bool resolve(const char *path, std::string &resolved) {
    MallocPtr<char> real(::realpath(path, nullptr));
    if (!real) return false;
    resolved = real.get();
    return true;
}

// Whether this process could write the file in place: a file it may only
// read, or one on a read-only mount, is refused as an in-place write would
// refuse it, even though the replacement goes through a new file.
bool writable_in_place(const std::string &path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

int update_elements(const char *path, const std::vector<ElementValue> &pairs) {
    if (!path) return -1;
    std::string target;
    if (!resolve(path, target)) return -1;
    // Exclusive from the read to the rename: another writer's change made
    // meanwhile would otherwise be undone by this rename. A file outside
    // the store is locked through its own folder. A folder the caller may
    // write but not read (no lock can be opened there, and no listing can
    // read it) is updated without the lock, as before there was one.
    StoreLock lock;
    if (!lock.take_for_file(target, LockMode::kExclusive) && errno != EACCES) return -1;
    QuietLibxml quiet;
    XmlDocPtr doc = parse_task_document(target.c_str());
    if (!doc) return -1;
    xmlNode *root = task_root(doc.get());
    if (root) {
        // Refused before anything is written: the file stays as it is.
        if (!plain_values_fit_xml(root, pairs)) return -1;
        for (const ElementValue &pair : pairs) apply(root, pair);
    }
    // The document goes back to disk whenever it parsed, also unchanged
    // under a wrong root, so that the file's content is always libxml2's
    // formatted form of what was read.
    if (!writable_in_place(target)) return -1;
    AtomicWriteOptions options;
    options.keep_existing_owner_and_mode = true;
    bool saved = save_document_atomically(doc.get(), target, options);
    return root && saved ? 0 : -1;
}

std::vector<ElementValue> collect_pairs(va_list args) {
    std::vector<ElementValue> pairs;
    for (;;) {
        const char *element = va_arg(args, const char *);
        if (!element) break;
        const char *value = va_arg(args, const char *);
        if (!value) break;
        pairs.emplace_back(element, value);
    }
    return pairs;
}

}  // namespace taskrover

extern "C" {

char *sched_xml_get_value(const char *path, const char *element) {
    return taskrover::guarded<char *>(nullptr,
                                      [&] { return taskrover::read_element(path, element); });
}

int sched_xml_update_value(const char *path, ...) {
    va_list args;
    va_start(args, path);
    int result = taskrover::guarded(-1, [&] {
        return taskrover::update_elements(path, taskrover::collect_pairs(args));
    });
    va_end(args);
    return result;
}

}  // extern "C"
