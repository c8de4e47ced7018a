// SPDX-License-Identifier: MIT
// A command line that CLI11 could not read, told in the tools' own words:
// what was wrong and with which option, without CLI11's phrasing ("At Most
// 1 required but received 2"), the extra words in the order they were
// given, and the subcommand a mistyped word most likely meant.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace taskrover_cli {

// The message for a failed parse of app (the program's top-level parser,
// whose remaining() holds the words nothing took). Not the program's name,
// nor a hint where to look: the caller adds those.
std::string parse_message(const CLI::ParseError &error, const CLI::App &app);

// Of candidates, the one that word most likely is a typing error for (a
// letter or two wrong, missing, added or swapped, or a unique beginning),
// or an empty text.
std::string closest_word(const std::string &word, const std::vector<std::string> &candidates);

// word, shown safely: control bytes as \xHH, and in double quotes when it
// is empty or holds a space.
std::string shown_word(const std::string &word);

}  // namespace taskrover_cli
