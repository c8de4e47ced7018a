// SPDX-License-Identifier: MIT
// A text the library handed over with malloc, freed when it goes out of scope.
#pragma once

#include <cstdlib>
#include <memory>

namespace taskrover_cli {

struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

}  // namespace taskrover_cli
