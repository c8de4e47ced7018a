// SPDX-License-Identifier: MIT
#include "task_update.h"

#include <array>
#include <stdexcept>

#include "taskrover.h"

namespace taskrover_cli {

void ElementChanges::set(const std::string &element, const std::string &value) {
    if (changes_.size() == kMostChanges) throw std::logic_error("too many element changes");
    changes_.emplace_back(element, value);
}

bool ElementChanges::apply(const std::string &path) const {
    // The update takes its pairs as variable arguments ended by a null
    // element: a fixed call with every unused slot null passes any number
    // up to kMostChanges.
    std::array<const char *, 2 * kMostChanges> a{};
    for (size_t i = 0; i < changes_.size(); ++i) {
        a[2 * i] = changes_[i].first.c_str();
        a[2 * i + 1] = changes_[i].second.c_str();
    }
    static_assert(kMostChanges == 16, "the call below passes 16 pairs");
    return sched_xml_update_value(path.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                  a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16],
                                  a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25],
                                  a[26], a[27], a[28], a[29], a[30], a[31],
                                  static_cast<const char *>(nullptr)) == 0;
}

}  // namespace taskrover_cli
