// SPDX-License-Identifier: MIT
// Scripted stand-ins for outside programs (nmblookup, wget), put first on
// PATH for as long as the object lives: the one way the tests replace an
// outside program (fake_wget.h builds its logging wget on it).
#pragma once

#include <string>
#include <vector>

namespace tr_test {

class ScriptedTools {
public:
    ScriptedTools();   // creates /tmp/scripted-tools and puts it first on PATH
    ~ScriptedTools();  // puts PATH back
    ScriptedTools(const ScriptedTools &) = delete;
    ScriptedTools &operator=(const ScriptedTools &) = delete;

    // An executable shell script called name whose body is body.
    void add(const std::string &name, const std::string &body) const;
    // The script file at path (in the source tree, say) as program name.
    void add_copy(const std::string &name, const std::string &path) const;
    // A program that appends each of its arguments on a line of
    // <folder>/<name>.args, then LC_ALL=<value>, and prints stdout_text on its
    // standard output and stderr_text on its standard error.
    void add_recording(const std::string &name, const std::string &stdout_text,
                       const std::string &stderr_text = "") const;
    // The lines <name>.args holds, every run since the last forget_runs();
    // empty when the program never ran.
    std::vector<std::string> recorded_args(const std::string &name) const;

    void forget_runs(const std::string &name) const;

    const std::string &folder() const { return folder_; }

private:
    std::string folder_;
    std::string saved_path_;
};

}  // namespace tr_test
