// SPDX-License-Identifier: MIT
// The scanner of the writer's form of task files. One pass checks the
// whole file and hands each child element of the root to a visitor as it
// is passed; a visitor's results count only when the pass reaches the end.
#include "store/task_file_scan.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "store/task_file.h"
#include "store/xml_document.h"

namespace taskrover {
namespace {

std::atomic<bool> scan_enabled{true};

// The declarations the writer and hand-made files use; any other one
// (another version, encoding or standalone, other quotes) goes to libxml2.
constexpr const char kDeclarations[][40] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?xml version=\"1.0\"?>",
};

constexpr char kRoot[] = "schedtask";
constexpr size_t kRootLength = sizeof kRoot - 1;

// libxml2 refuses names past its own length limit; the record's names are
// all far shorter, so long names are simply not claimed.
constexpr size_t kMaxNameLength = 64;

// Character classes, one table lookup per byte.
enum : uint8_t {
    kBlank = 1,      // ' ', LF
    kText = 2,       // plain text: printable ASCII but for markup ('<', '&')
                     // and '>' (which ends a "]]>" that libxml2 refuses), and LF
    kNameStart = 4,  // letters, '_'; no ':', as a prefix brings namespaces in
    kNameChar = 8,   // kNameStart, digits, '-', '.'
};

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0x20; c <= 0x7E; ++c) {
        if (c != '<' && c != '&' && c != '>') classes[c] |= kText;
        bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (start) classes[c] |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') classes[c] |= kNameChar;
    }
    classes[' '] |= kBlank;
    classes['\n'] |= kBlank | kText;
    return classes;
}

constexpr std::array<uint8_t, 256> kClasses = make_classes();

// A NUL is of no class, so every loop below stops at the NUL that ends a
// std::string's bytes without a separate bound check.
bool is(char c, uint8_t what) { return (kClasses[static_cast<unsigned char>(c)] & what) != 0; }

// The first byte at or after p not of the class. Four bytes a round: each
// byte is looked at only when the one before it was of the class, so never
// past the NUL.
char *skip_class(char *p, uint8_t what) {
    for (;; p += 4) {
        if (!is(p[0], what)) return p;
        if (!is(p[1], what)) return p + 1;
        if (!is(p[2], what)) return p + 2;
        if (!is(p[3], what)) return p + 3;
    }
}

// Reads a std::string's bytes, which end with a NUL.
class Cursor {
public:
    Cursor(char *begin, char *end) : p_(begin), end_(end) {}

    bool at_end() const { return p_ == end_; }
    char *position() const { return p_; }

    bool skip(const char *literal, size_t length) {
        if (size_t(end_ - p_) < length || std::memcmp(p_, literal, length) != 0) return false;
        p_ += length;
        return true;
    }
    void skip_blanks() { p_ = skip_class(p_, kBlank); }
    void skip_text() { p_ = skip_class(p_, kText); }
    bool next_is_end_tag() const { return end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/'; }

    // A name; its length, 0 when none stands here.
    size_t name() {
        char *start = p_;
        if (!is(*p_, kNameStart)) return 0;
        p_ = skip_class(p_ + 1, kNameChar);
        size_t length = size_t(p_ - start);
        return length <= kMaxNameLength ? length : 0;
    }
    // The rest of a start tag after its name: blanks, then ">" or "/>".
    bool start_tag_end(bool &empty) {
        skip_blanks();
        if (skip(">", 1)) {
            empty = false;
            return true;
        }
        empty = true;
        return skip("/>", 2);
    }
    // "</name", blanks, ">".
    bool end_tag(const char *name, size_t length) {
        if (!skip("</", 2) || !skip(name, length)) return false;
        skip_blanks();
        return skip(">", 1);
    }

private:
    char *p_;
    char *end_;
};

// Walks the file; visit(name, name_length, text, text_end) for each child
// element of the root in document order, text_end pointing at the '<' of
// its end tag, or text == text_end == null for an empty element. True when
// the whole file is in the claimed form.
template <typename Visit>
bool walk(std::string &bytes, Visit &&visit) {
    if (!scan_enabled.load(std::memory_order_relaxed)) return false;
    if (bytes.empty() || bytes.size() > kMaxTaskFileBytes) return false;
    Cursor in(&bytes[0], &bytes[0] + bytes.size());
    for (const char *declaration : kDeclarations) {
        if (in.skip(declaration, std::strlen(declaration))) break;
    }
    in.skip_blanks();
    bool empty = false;
    if (!in.skip("<", 1) || !in.skip(kRoot, kRootLength) || !in.start_tag_end(empty)) return false;
    if (!empty) {
        for (;;) {
            in.skip_text();
            if (in.next_is_end_tag()) break;
            // Anything but a child's start tag ("<!", "<?", '&', a control
            // byte, the end of the file) is not claimed.
            if (!in.skip("<", 1)) return false;
            char *name = in.position();
            size_t length = in.name();
            if (length == 0 || !in.start_tag_end(empty)) return false;
            if (empty) {
                visit(name, length, nullptr, nullptr);
                continue;
            }
            char *text = in.position();
            in.skip_text();
            char *text_end = in.position();
            if (!in.end_tag(name, length)) return false;
            visit(name, length, text, text_end);
        }
        if (!in.end_tag(kRoot, kRootLength)) return false;
    }
    in.skip_blanks();
    return in.at_end();
}

// Runs use(text) with the element's text as a C string: the '<' after it
// stands in for its NUL for the time of the call.
template <typename Use>
void with_text(char *text, char *text_end, Use &&use) {
    if (!text) {
        use("");
        return;
    }
    char kept = *text_end;
    *text_end = '\0';
    use(static_cast<const char *>(text));
    *text_end = kept;
}

}  // namespace

bool RecordScan::claim(std::string &bytes) {
    record_ = zero_record();
    size_t next = 0;
    claimed_ = walk(bytes, [&](const char *name, size_t length, char *text, char *text_end) {
        with_text(text, text_end, [&](const char *content) {
            store_element_text(record_, name, length, content, &next);
        });
    });
    return claimed_;
}

ElementScan::ElementScan(const char *name) : name_(name), name_length_(std::strlen(name)) {}

bool ElementScan::claim(std::string &bytes) {
    found_ = false;
    claimed_ = walk(bytes, [this](const char *name, size_t length, char *text, char *text_end) {
        if (found_ || length != name_length_ || std::memcmp(name, name_, length) != 0) return;
        found_ = true;
        if (text)
            text_.assign(text, size_t(text_end - text));
        else
            text_.clear();
    });
    return claimed_;
}

void set_task_file_scan_enabled(bool enabled) {
    scan_enabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace taskrover
