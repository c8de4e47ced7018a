// SPDX-License-Identifier: MIT
#include "scripted_tools.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fixtures.h"

namespace tr_test {

// Puts a folder of scripts at the front of PATH, so programs looked up by name are found there
// first. The add functions write executable files into it, and recorded_args() and forget_runs()
// read and remove the log that a recording script appends to. PATH belongs to the whole process,
// so objects must be destroyed in reverse order of creation for the right value to return.
ScriptedTools::ScriptedTools() : folder_("/tmp/scripted-tools") {
    mkdir_p(folder_);
    const char *path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (folder_ + ":" + saved_path_).c_str(), 1);
}

ScriptedTools::~ScriptedTools() { setenv("PATH", saved_path_.c_str(), 1); }

void ScriptedTools::add(const std::string &name, const std::string &body) const {
    write_file(folder_ + "/" + name, "#!/bin/sh\n" + body, 0755);
}

void ScriptedTools::add_copy(const std::string &name, const std::string &path) const {
    write_file(folder_ + "/" + name, read_file(path), 0755);
}

void ScriptedTools::add_recording(const std::string &name, const std::string &stdout_text,
                                  const std::string &stderr_text) const {
    std::string base = folder_ + "/" + name;
    write_file(base + ".out", stdout_text);
    write_file(base + ".err", stderr_text);
    // With no arguments the first printf still writes one empty line, so such a run is recorded
    // too. The paths stand in single quotes, hence name must not contain one.
    add(name, "printf '%s\\n' \"$@\" >> '" + base + ".args'\n" +
                  "printf 'LC_ALL=%s\\n' \"$LC_ALL\" >> '" + base + ".args'\n" + "cat '" + base +
                  ".out'\ncat '" + base + ".err' >&2\n");
}

void ScriptedTools::forget_runs(const std::string &name) const {
    (void)std::remove((folder_ + "/" + name + ".args").c_str());
}

std::vector<std::string> ScriptedTools::recorded_args(const std::string &name) const {
    std::vector<std::string> lines;
    std::string path = folder_ + "/" + name + ".args";
    if (!exists(path)) return lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tr_test
