// SPDX-License-Identifier: MIT
#include "help_format.h"

#include <sstream>
#include <string>

namespace taskrover_cli {
namespace {

constexpr size_t kLeftColumn = 24;

// text in lines of at most width columns (ASCII: the help is the tools'
// own text), broken at spaces; a word longer than a line stands alone.
std::vector<std::string> wrapped(const std::string &text, size_t width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        lines.push_back(line);
    }
    return lines;
}

// "  left   description", the description wrapped in its own column; a left
// part too wide for its column puts the description on the lines below.
std::string two_columns(const std::string &left, const std::string &description) {
    std::string out = "  " + left;
    std::vector<std::string> lines = wrapped(description, kHelpWidth - kLeftColumn);
    if (description.empty()) return out + "\n";
    if (out.size() + 2 > kLeftColumn) {
        out += "\n";
        out += std::string(kLeftColumn, ' ');
    } else {
        out += std::string(kLeftColumn - out.size(), ' ');
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += std::string(kLeftColumn, ' ');
        out += lines[i] + "\n";
    }
    return out;
}

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(kLeftColumn); }

    std::string make_option(const CLI::Option *opt, bool is_positional) const override {
        return two_columns(make_option_name(opt, is_positional) + make_option_opts(opt),
                           make_option_desc(opt));
    }

    // The value's name only ("N", "TASK ..."): whether the option is needed
    // and what it goes with are said in the description.
    std::string make_option_opts(const CLI::Option *opt) const override {
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return "";
        std::string out = " " + opt->get_type_name();
        if (opt->get_expected_max() > 1) out += " ...";
        return out;
    }

    std::string make_subcommand(const CLI::App *sub) const override {
        return two_columns(sub->get_display_name(), sub->get_description());
    }

    std::string make_description(const CLI::App *app) const override {
        std::string text = app->get_description();
        if (text.empty()) return "";
        std::string out;
        for (const std::string &line : wrapped(text, kHelpWidth)) out += line + "\n";
        return out;
    }
};

}  // namespace

std::shared_ptr<CLI::Formatter> help_formatter() { return std::make_shared<HelpFormatter>(); }

}  // namespace taskrover_cli
