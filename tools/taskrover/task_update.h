// SPDX-License-Identifier: MIT
// Changes to several elements of one task file, written back in a single
// update so that the file never holds half of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace taskrover_cli {

class ElementChanges {
public:
    static constexpr size_t kMostChanges = 16;

    void set(const std::string &element, const std::string &value);
    bool empty() const { return changes_.empty(); }
    // true when the library wrote the file back.
    bool apply(const std::string &path) const;

private:
    std::vector<std::pair<std::string, std::string>> changes_;
};

}  // namespace taskrover_cli
