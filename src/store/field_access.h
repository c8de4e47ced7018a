// SPDX-License-Identifier: MIT
// Single elements of a task file, read or rewritten without the whole
// record: the owner check of task control reads login_id, stop and remove
// rewrite status.
#pragma once

#include <cstdarg>
#include <utility>
#include <vector>

namespace taskrover {

// An element name and the (plain, not yet hex-coded) value to store in it.
using ElementValue = std::pair<const char *, const char *>;

// The text of the first child element of the root named element, decoded
// where the element is hex-coded, malloc()ed; null when the file or the
// element is missing or unreadable (see sched_xml_get_value).
char *read_element(const char *path, const char *element);

// Stores each value in its element and writes the file back whole under the
// exclusive store lock; 0, or -1 (see sched_xml_update_value).
int update_elements(const char *path, const std::vector<ElementValue> &pairs);

// The pairs of a variadic update up to the first null element or value.
std::vector<ElementValue> collect_pairs(va_list args);

}  // namespace taskrover
