// A scripted wget for the source tests: tests/probe/fake_tools/wget comes
// first on PATH, prints the output a test prepares for each call and logs
// how it was run, which this fixture reads back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace tr_test {

// One run of the scripted wget as it logged it.
struct WgetCall {
    std::vector<std::string> argv;  // without argv[0]
    std::string lc_all;
    bool has_wgetrc = false;
    std::string wgetrc_path, wgetrc_mode, wgetrc_folder_mode;
    std::vector<std::string> wgetrc_lines;
};

class FakeWgetTest : public SandboxTest {
protected:
    static constexpr const char *kLogDir = "/tmp/fake-wget";

    void SetUp() override {
        SandboxTest::SetUp();
        mkdir_p(kLogDir);
        const char *path = std::getenv("PATH");
        saved_path_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (source_path("tests/probe/fake_tools") + ":" + saved_path_).c_str(), 1);
        setenv("FAKE_WGET_DIR", kLogDir, 1);
        // What the library must replace for wget: a caller's own locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("WGETRC");
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("LC_ALL");
    }

    // The output of each call in turn, lines joined with line feeds; calls
    // beyond the list print nothing.
    void script(const std::vector<std::vector<std::string>> &outputs,
                const char *stream = "output") {
        for (size_t i = 0; i < outputs.size(); ++i) {
            std::string text;
            for (const auto &line : outputs[i]) text += line + "\n";
            write_file(std::string(kLogDir) + "/" + stream + "." + std::to_string(i + 1), text);
        }
    }

    std::vector<WgetCall> calls() const {
        std::vector<WgetCall> out;
        std::ifstream log(std::string(kLogDir) + "/log");
        std::string line;
        while (std::getline(log, line)) {
            size_t space = line.find(' ');
            std::string key = line.substr(0, space);
            std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "call") {
                out.emplace_back();
                continue;
            }
            if (out.empty()) continue;
            WgetCall &call = out.back();
            if (key == "arg") call.argv.push_back(value);
            else if (key == "LC_ALL") call.lc_all = value;
            else if (key == "WGETRC") call.has_wgetrc = true, call.wgetrc_path = value;
            else if (key == "WGETRC-mode") call.wgetrc_mode = value;
            else if (key == "WGETRC-folder-mode") call.wgetrc_folder_mode = value;
            else if (key == "rc") call.wgetrc_lines.push_back(value);
        }
        return out;
    }

    // The argument vectors of all calls, for comparing with a table.
    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> out;
        for (const auto &call : calls()) out.push_back(call.argv);
        return out;
    }

    // Private startup folders that are still in /tmp.
    static std::vector<std::string> leftover_wgetrc_folders() {
        std::vector<std::string> out;
        for (const auto &name : list_dir("/tmp"))
            if (name.rfind("taskrover-wget.", 0) == 0) out.push_back(name);
        return out;
    }

    // Starts a fresh log for the next case of a table.
    void clear_log() {
        std::string dir = kLogDir;
        for (const auto &name : list_dir(dir)) std::remove((dir + "/" + name).c_str());
    }

private:
    std::string saved_path_;
};

}  // namespace tr_test
