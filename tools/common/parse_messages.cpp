// SPDX-License-Identifier: MIT
#include "parse_messages.h"

#include <algorithm>
#include <cctype>

#include "text_output.h"

namespace taskrover_cli {
namespace {

// Turns a failed CLI11 parse into one plain sentence, and guesses which word a mistyped one was
// meant to be. The exception's type picks the branch, then its text is matched against CLI11's
// known phrasings and cut up for the option names. A branch whose phrasing doesn't match falls
// through to CLI11's own words, so a change of its wording costs clarity but still gives a
// message. Words from the command line pass through printable before they are quoted in a
// rewritten message.
bool begins_with(const std::string &text, const std::string &prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool ends_with(const std::string &text, const std::string &suffix) {
    // The size test comes first: without it a suffix longer than the text would make the
    // subtraction wrap around.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The option CLI11 names at the start of its message ("--type: ..."), or an
// empty text.
std::string leading_name(const std::string &what) {
    size_t colon = what.find(": ");
    if (colon == std::string::npos || colon == 0) return "";
    std::string name = what.substr(0, colon);
    // A space means the colon belongs to a sentence, not an option: "Could not convert: --type =
    // abc" gives an empty name.
    return name.find(' ') == std::string::npos ? name : "";
}

// Edits (a letter changed, added or removed, or two neighbours swapped)
// that turn a into b.
size_t edit_distance(const std::string &a, const std::string &b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b, so row and
    // column 0 are plain removals and additions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap costs one edit from the state two letters back in both words: "strat" to
            // "start" is 1, where changes alone would make it 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The words nothing on the command line took, in the order given.
std::string extras_message(const CLI::App &app) {
    std::vector<std::string> words = app.remaining();
    // The first word that looks like an option is reported alone, since the words after it may
    // just be its values. A lone "-" counts as an argument.
    for (const std::string &word : words)
        if (word.size() > 1 && word[0] == '-') return "unknown option " + shown_word(word);
    if (words.empty()) return "unexpected argument";
    std::string listed;
    for (const std::string &word : words) listed += " " + shown_word(word);
    return (words.size() == 1 ? "unexpected argument" : "unexpected arguments") + listed;
}

}  // namespace

std::string shown_word(const std::string &word) {
    // Escaping first means a tab is already \x09 here, so only real spaces lead to quotes.
    std::string text = printable(word);
    if (text.empty() || text.find(' ') != std::string::npos) return "\"" + text + "\"";
    return text;
}

std::string closest_word(const std::string &word, const std::vector<std::string> &candidates) {
    if (word.empty()) return "";
    std::string best;
    size_t best_distance = 0;
    int beginnings = 0;
    std::string beginning;
    for (const std::string &candidate : candidates) {
        // A unique beginning wins whatever its distance: "sta" finds "start". With "start" and
        // "stop", "st" begins both, and at 3 and 2 edits neither is within the limit of 1.
        if (begins_with(candidate, word)) {
            ++beginnings;
            beginning = candidate;
        }
        size_t distance = edit_distance(word, candidate);
        // Strictly less, so on a tie the earlier candidate stays.
        if (best.empty() || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    if (beginnings == 1) return beginning;
    // Two edits in a word of five letters or more, one in a shorter word:
    // further off, the guess would be no better than the list.
    size_t allowed = word.size() >= 5 ? 2 : 1;
    return !best.empty() && best_distance <= allowed ? best : "";
}

std::string parse_message(const CLI::ParseError &error, const CLI::App &app) {
    const std::string what = error.what();
    const std::string name = leading_name(what);
    const std::string rest = name.empty() ? what : what.substr(name.size() + 2);

    if (dynamic_cast<const CLI::ExtrasError *>(&error)) return extras_message(app);
    if (dynamic_cast<const CLI::ConversionError *>(&error)) {
        // "Could not convert: --type = abc"
        const std::string convert = "Could not convert: ";
        // The first " = " splits option from value, so a value that holds " = " itself is kept
        // whole.
        size_t equals = what.find(" = ");
        if (begins_with(what, convert) && equals != std::string::npos)
            return what.substr(convert.size(), equals - convert.size()) +
                   ": not a valid value: " + printable(what.substr(equals + 3));
    }
    // Without a leading name there is no option to blame, and the text goes out as CLI11 wrote it.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) && !name.empty()) {
        if (begins_with(rest, "At Most ")) return name + " is given more than once";
        if (ends_with(rest, " missing") || begins_with(rest, "At least "))
            return name + " needs a value";
        if (ends_with(rest, "flag override")) return name + " takes no value";
    }
    if (dynamic_cast<const CLI::ExcludesError *>(&error)) {
        size_t at = what.find(" excludes ");
        if (at != std::string::npos)
            return what.substr(0, at) + " cannot be used with " + what.substr(at + 10);
    }
    if (dynamic_cast<const CLI::RequiresError *>(&error)) {
        size_t at = what.find(" requires ");
        if (at != std::string::npos)
            return what.substr(0, at) + " needs " + what.substr(at + 10) + " too";
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error)) {
        if (ends_with(what, " is required")) {
            // 12 is the length of " is required".
            std::string missing = what.substr(0, what.size() - 12);
            if (!missing.empty() && missing[0] == '-') return missing + " is required";
            return "a " + missing + " is required";  // a positional: "a task is required"
        }
        if (what.find("subcommand") != std::string::npos) return "no subcommand given";
    }
    // Anything else: CLI11's words, as one plain sentence.
    std::string plain = what;
    // The cast matters because tolower is undefined for a negative char.
    if (!plain.empty())
        plain[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(plain[0])));
    return plain;
}

}  // namespace taskrover_cli
