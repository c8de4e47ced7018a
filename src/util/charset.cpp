// SPDX-License-Identifier: MIT
#include "util/charset.h"

#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/c_boundary.h"
#include "platform/unique_handles.h"
#include "taskrover.h"

namespace taskrover {
namespace {

class ConversionDescriptor {
public:
    ConversionDescriptor(const char *to_charset, const char *from_charset)
        : cd_(::iconv_open(to_charset, from_charset)) {}
    ~ConversionDescriptor() {
        if (is_open()) ::iconv_close(cd_);
    }
    ConversionDescriptor(const ConversionDescriptor &) = delete;
    ConversionDescriptor &operator=(const ConversionDescriptor &) = delete;
    bool is_open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The converted text in a zero-filled malloc()ed buffer, or null. The buffer
// has one byte more than the four bytes per input byte that iconv may fill,
// so that a result filling all of them still ends with a NUL.
}  // namespace

char *convert_into_buffer(const char *text, const char *from_charset, const char *to_charset) {
    if (!text || !from_charset || !to_charset) return nullptr;
    ConversionDescriptor cd(to_charset, from_charset);
    if (!cd.is_open()) return nullptr;
    size_t in_left = std::strlen(text);
    if (in_left > (SIZE_MAX - 1) / 4) return nullptr;
    size_t out_capacity = in_left * 4;
    MallocPtr<char> buffer(static_cast<char *>(std::calloc(out_capacity + 1, 1)));
    if (!buffer) return nullptr;
    char *in = const_cast<char *>(text);
    char *out = buffer.get();
    size_t out_left = out_capacity;
    if (::iconv(cd.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1))
        return nullptr;
    return buffer.release();
}

std::optional<std::string> convert_charset(const char *text, const char *from_charset,
                                           const char *to_charset) {
    MallocPtr<char> converted(convert_into_buffer(text, from_charset, to_charset));
    if (!converted) return std::nullopt;
    return std::string(converted.get());
}

}  // namespace taskrover

extern "C" {

char *transcharset(const char *text, const char *from_charset, const char *to_charset) {
    return taskrover::guarded<char *>(nullptr, [&] {
        return taskrover::convert_into_buffer(text, from_charset, to_charset);
    });
}

}  // extern "C"
