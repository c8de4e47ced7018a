// SPDX-License-Identifier: MIT
// The exported functions are a C interface: no exception may cross it. Each
// one runs its C++ body through guarded(), which turns any exception (an
// allocation failure inside std::string, say) into the documented failure
// value.
//
// The interface is one layer. Each exported function is declared once, with
// TASKROVER_API, in include/taskrover.h; its definition, in the extern "C"
// block at the bottom of its subsystem's file, carries no attribute of its
// own (the declaration's visibility holds) and is one guarded call of the
// subsystem's C++ function. The library's own code calls those C++
// functions, declared in the subsystems' headers, never the exported names.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace taskrover {

template <typename Result, typename Body>
Result guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// A malloc()ed copy of text for a caller that releases it with free();
// null when memory runs out.
inline char *malloc_copy(const char *data, size_t length) {
    char *out = static_cast<char *>(std::malloc(length + 1));
    if (!out) return nullptr;
    std::memcpy(out, data, length);
    out[length] = '\0';
    return out;
}
inline char *malloc_copy(const std::string &text) { return malloc_copy(text.data(), text.size()); }

}  // namespace taskrover
