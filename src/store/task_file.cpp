// SPDX-License-Identifier: MIT
// Writing a record as a task file and reading it back. Every element is
// described once, in the order in which the writer emits it; the reader
// looks elements up in the same table.
#include "store/task_file.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/c_boundary.h"
#include "platform/unique_handles.h"
#include "store/config_folder.h"
#include "store/hex_codec.h"
#include "store/store_lock.h"
#include "store/task_file_batch.h"
#include "store/task_file_scan.h"
#include "store/xml_document.h"
#include "store/xml_text.h"

namespace taskrover {
namespace {

enum class Form : uint8_t {
    kInt32,  // decimal; read as strtol, clamped to the 32-bit range
    kInt8,   // decimal of a signed 8-bit value; read into the low 8 bits
    kUInt8,  // the same for an unsigned 8-bit field
    kInt64,  // decimal; read as strtoll
    kStamp,  // 20 digits with leading zeros
    kHex,    // hex text of a text field
    kPlain,  // a text field as it stands
};

struct ElementField {
    const char *name;
    uint8_t name_length;
    Form form;
    bool written_as_zero;  // progress fields start at 0 in every new file
    uint16_t offset;
    uint16_t width;
};

#define TR_FIELD(field, form, zero)                                                                \
    ElementField {                                                                                 \
#field, uint8_t(sizeof #field - 1), form, zero, uint16_t(offsetof(sched_task_cfg, field)), \
            uint16_t(sizeof(static_cast <sched_task_cfg *>(nullptr)->field))                       \
    }

// The writer's order.
constexpr ElementField kElements[] = {
    TR_FIELD(speed, Form::kInt32, true),       TR_FIELD(percent, Form::kUInt8, true),
    TR_FIELD(status, Form::kInt32, false),     TR_FIELD(addat, Form::kStamp, false),
    TR_FIELD(execat, Form::kPlain, false),     TR_FIELD(sched_type, Form::kInt32, false),
    TR_FIELD(login_id, Form::kHex, false),     TR_FIELD(src, Form::kHex, false),
    TR_FIELD(src_user, Form::kHex, false),     TR_FIELD(src_passwd, Form::kHex, false),
    TR_FIELD(dst, Form::kHex, false),          TR_FIELD(dst_user, Form::kHex, false),
    TR_FIELD(dst_passwd, Form::kHex, false),   TR_FIELD(recur_type, Form::kInt32, false),
    TR_FIELD(recur_date, Form::kInt8, false),  TR_FIELD(dl_type, Form::kInt32, false),
    TR_FIELD(incremental, Form::kInt8, false), TR_FIELD(rename, Form::kHex, false),
    TR_FIELD(size, Form::kInt64, false),       TR_FIELD(charset, Form::kHex, false),
    TR_FIELD(comment, Form::kHex, false),      TR_FIELD(task_name, Form::kHex, false),
};
#undef TR_FIELD

static_assert(sizeof kElements / sizeof kElements[0] == 22, "one element per field");

constexpr size_t kElementCount = sizeof kElements / sizeof kElements[0];

bool is_named(const ElementField &element, const char *name, size_t length) {
    return element.name_length == length && element.name[0] == name[0] &&
           std::memcmp(element.name, name, length) == 0;
}

// The element of that name. The search starts at *next and goes round the
// table, and *next is left after the element found: a file in the writer's
// order finds each element at the first try.
const ElementField *find_element(const char *name, size_t length, size_t *next) {
    size_t start = *next < kElementCount ? *next : 0;
    for (size_t i = 0; i < kElementCount; ++i) {
        size_t at = (start + i) % kElementCount;
        if (is_named(kElements[at], name, length)) {
            *next = at + 1;
            return &kElements[at];
        }
    }
    return nullptr;
}

// ---- writing ----------------------------------------------------------

template <typename T>
T field_value(const sched_task_cfg &task, const ElementField &element) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char *>(&task) + element.offset, sizeof value);
    return value;
}

const char *field_text(const sched_task_cfg &task, const ElementField &element, size_t *length) {
    const char *text = reinterpret_cast<const char *>(&task) + element.offset;
    // Bounded by the field: a caller's text without its NUL is not followed
    // into the next field.
    *length = strnlen(text, element.width);
    return text;
}

// The addat element holds the stamp as the task file's name writes it.
static_assert(std::string_view(TASKROVER_TASK_FILE_FORMAT) == std::string_view("%020llu"
                                                                               ".xml"),
              "the addat element and the file name write the stamp alike");

// The content of one element; empty content makes an empty element.
class ElementContent {
public:
    ElementContent(const sched_task_cfg &task, const ElementField &element) {
        content_ = number_;
        if (element.written_as_zero) {
            std::snprintf(number_, sizeof number_, "0");
            return;
        }
        switch (element.form) {
        case Form::kInt32:
            std::snprintf(number_, sizeof number_, "%d", int(field_value<int32_t>(task, element)));
            break;
        case Form::kInt8:
            std::snprintf(number_, sizeof number_, "%d", int(field_value<int8_t>(task, element)));
            break;
        case Form::kUInt8:
            std::snprintf(number_, sizeof number_, "%d", int(field_value<uint8_t>(task, element)));
            break;
        case Form::kInt64:
            std::snprintf(number_, sizeof number_, "%lld",
                          static_cast<long long>(field_value<int64_t>(task, element)));
            break;
        case Form::kStamp:
            std::snprintf(number_, sizeof number_, "%020llu",
                          static_cast<unsigned long long>(field_value<uint64_t>(task, element)));
            break;
        case Form::kHex: {
            size_t length = 0;
            const char *text = field_text(task, element, &length);
            hex_.reset(hex_encode(text, length));
            // Out of memory: the save fails rather than writing the text
            // (an owner, say) as an empty element.
            if (!hex_) throw std::bad_alloc();
            content_ = hex_.get();
            break;
        }
        case Form::kPlain: {
            size_t length = 0;
            const char *text = field_text(task, element, &length);
            std::memcpy(number_, text, length);
            number_[length] = '\0';
            break;
        }
        }
    }
    ElementContent(const ElementContent &) = delete;
    ElementContent &operator=(const ElementContent &) = delete;

    // Null for an empty element.
    const xmlChar *get() const {
        return content_ && *content_ ? reinterpret_cast<const xmlChar *>(content_) : nullptr;
    }

private:
    char number_[32] = {0};  // also holds execat, 15 characters at most
    MallocPtr<char> hex_;
    const char *content_ = nullptr;
};

static_assert(sizeof(sched_task_cfg::execat) <= 32, "execat fits the scratch buffer");

// True when every text that goes into the file as it stands (execat) can be
// carried by XML; one that cannot would make the whole file unreadable.
bool plain_texts_fit_xml(const sched_task_cfg &task) {
    for (const ElementField &element : kElements) {
        if (element.form != Form::kPlain) continue;
        size_t length = 0;
        const char *text = field_text(task, element, &length);
        if (!is_xml_text(text, length)) return false;
    }
    return true;
}

}  // namespace

bool write_task_record(const sched_task_cfg &task) {
    // Refused before anything is touched, so an existing file stays whole.
    if (!plain_texts_fit_xml(task)) return false;
    if (create_config_folder() != 0) return false;
    QuietLibxml quiet;
    XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) return false;
    xmlNode *root = xmlNewNode(nullptr, BAD_CAST "schedtask");
    if (!root) return false;
    xmlDocSetRootElement(doc.get(), root);
    for (const ElementField &element : kElements) {
        ElementContent content(task, element);
        // Text content is escaped for XML, so "&" or "<" in execat is kept
        // as it stands instead of starting markup.
        if (!xmlNewTextChild(root, nullptr, BAD_CAST element.name, content.get())) return false;
    }
    AtomicWriteOptions options;
    options.mode = 0600;  // a task file holds passwords
    // Under the store lock: no listing misses the file while it is
    // replaced, and no update of it is undone by this write's rename.
    StoreLock lock;
    if (!lock.take(config_folder_path(), LockMode::kExclusive)) return false;
    return save_document_atomically(doc.get(), task_file_path(task.addat), options);
}

namespace {

// ---- reading ----------------------------------------------------------

int32_t clamp_to_int32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

// strtoll's reading of a decimal. A text of nothing but an optional '-' and
// 1 to 18 digits, as the writer makes them, is read here without the call;
// any other text (blanks, '+', more digits, trailing characters) by strtoll.
long long read_decimal(const char *text) {
    const char *p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    long long value = 0;
    size_t digits = 0;
    for (; p[digits] >= '0' && p[digits] <= '9'; ++digits) {
        if (digits == 18) return std::strtoll(text, nullptr, 10);
        value = value * 10 + (p[digits] - '0');
    }
    if (digits == 0 || p[digits] != '\0') return std::strtoll(text, nullptr, 10);
    return negative ? -value : value;
}

// strtol's reading of a decimal, with the 32-bit limits also where long is
// wider.
int32_t read_int32(const char *text) { return clamp_to_int32(read_decimal(text)); }

// The value of a text that is nothing but 1 to 20 decimal digits, as
// sscanf's "%20llu" reads it, without its cost; false for any other text
// (blanks, a sign, more digits, a 20-digit value that might not fit in 64
// bits), which sscanf then reads.
bool read_plain_stamp(const char *text, unsigned long long *value) {
    unsigned long long result = 0;
    size_t length = 0;
    for (; text[length] >= '0' && text[length] <= '9'; ++length) {
        if (length == 20) return false;
        result = result * 10 + unsigned(text[length] - '0');
    }
    if (length == 0 || text[length] != '\0' || (length == 20 && text[0] != '0')) return false;
    *value = result;
    return true;
}

uint8_t low_byte(int32_t value) { return uint8_t(uint32_t(value) & 0xFFu); }

void store_content(sched_task_cfg &record, const ElementField &element, const char *text) {
    char *field = reinterpret_cast<char *>(&record) + element.offset;
    switch (element.form) {
    case Form::kInt32: {
        int32_t value = read_int32(text);
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Form::kInt8:
    case Form::kUInt8: {
        uint8_t value = low_byte(read_int32(text));
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Form::kInt64: {
        int64_t value = read_decimal(text);
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Form::kStamp: {
        unsigned long long value = 0;
        if (read_plain_stamp(text, &value) || std::sscanf(text, "%20llu", &value) == 1) {
            uint64_t stamp = value;
            std::memcpy(field, &stamp, sizeof stamp);
        }
        break;
    }
    case Form::kHex:
        // A decoded text too long for its field is cut to width - 1 bytes.
        std::memset(field, 0, element.width);
        hex_decode_into(text, field, element.width);
        break;
    case Form::kPlain: {
        std::memset(field, 0, element.width);
        std::memcpy(field, text, strnlen(text, element.width - 1));
        break;
    }
    }
}

// The element's text content. A lone text child is read in place; anything
// else (mixed text, entity references) goes through libxml2's own
// concatenation into owned.
const char *element_content(xmlNode *node, XmlText &owned) {
    xmlNode *child = node->children;
    if (!child) return "";
    if (child == node->last &&
        (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return child->content ? reinterpret_cast<const char *>(child->content) : "";
    owned.reset(xmlNodeGetContent(node));
    return owned ? reinterpret_cast<const char *>(owned.get()) : nullptr;
}

}  // namespace

bool is_hex_coded_element(const char *name) {
    size_t next = 0;
    const ElementField *element = find_element(name, std::strlen(name), &next);
    return element && element->form == Form::kHex;
}

std::string task_file_name(uint64_t addat) {
    char name[32];
    std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT,
                  static_cast<unsigned long long>(addat));
    return name;
}

std::string task_file_path(uint64_t addat) { return config_folder_path() + task_file_name(addat); }

sched_task_cfg record_from_document(xmlDoc *doc) {
    sched_task_cfg record = zero_record();
    xmlNode *root = task_root(doc);
    if (!root || !root->children) return record;
    size_t next = 0;
    // Only elements count: a comment node is named "comment" as well.
    for (xmlNode *node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (!node->name) continue;
        const char *name = reinterpret_cast<const char *>(node->name);
        const ElementField *element = find_element(name, std::strlen(name), &next);
        if (!element) continue;
        XmlText owned;
        const char *text = element_content(node, owned);
        if (!text) continue;
        store_content(record, *element, text);
    }
    return record;
}

void store_element_text(sched_task_cfg &record, const char *name, size_t name_length,
                        const char *text, size_t *next) {
    const ElementField *element = find_element(name, name_length, next);
    if (element) store_content(record, *element, text);
}

sched_task_cfg read_task_record(const char *path) {
    QuietLibxml quiet;
    RecordScan scan;
    XmlDocPtr doc = parse_task_document(path, &scan);
    if (scan.claimed()) return scan.record();
    if (!doc) return zero_record();
    return record_from_document(doc.get());
}

}  // namespace taskrover

extern "C" {

int sched_xml_create_task_cfg(sched_task_cfg task) {
    return taskrover::guarded(-1, [&] { return taskrover::write_task_record(task) ? 0 : -1; });
}

sched_task_cfg sched_xml_load_task_cfg(const char *path) {
    return taskrover::guarded(taskrover::zero_record(),
                              [&] { return taskrover::read_task_record(path); });
}

}  // extern "C"
