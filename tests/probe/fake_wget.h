// SPDX-License-Identifier: MIT
// A scripted wget for the source tests: tests/probe/logging_wget.sh, put
// first on PATH as wget through ScriptedTools, prints the output a test
// prepares for each call and logs how it was run, which this fixture reads
// back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "scripted_tools.h"

namespace tr_test {

// One run of the scripted wget as it logged it.
struct WgetCall {
    // Without argv[0] and without the two options every run starts with,
    // which go to config_option and no_hsts.
    std::vector<std::string> argv;
    std::string config_option;              // "--config=..." when it came first
    bool no_hsts = false;                   // "--no-hsts" came second
    std::vector<std::string> config_lines;  // the file --config names
    std::string lc_all, home, pwd, home_mode;
    std::vector<std::string> home_entries;  // what the folder holds
    bool has_wgetrc_variable = false;
    std::string netrc_link;  // where $HOME/.netrc leads; empty: no .netrc
    std::vector<std::string> netrc_lines;
};

class FakeWgetTest : public SandboxTest {
protected:
    static constexpr const char *kLogDir = "/tmp/fake-wget";

    void SetUp() override {
        SandboxTest::SetUp();
        mkdir_p(kLogDir);
        tools_.emplace();
        tools_->add_copy("wget", source_path("tests/probe/logging_wget.sh"));
        setenv("FAKE_WGET_DIR", kLogDir, 1);
        // What the library must replace for wget: a caller's own locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("WGETRC");
    }
    void TearDown() override {
        tools_.reset();  // puts PATH back, also after a test changed it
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
            if (key == "arg")
                call.argv.push_back(value);
            else if (key == "config")
                call.config_lines.push_back(value);
            else if (key == "LC_ALL")
                call.lc_all = value;
            else if (key == "HOME")
                call.home = value;
            else if (key == "PWD")
                call.pwd = value;
            else if (key == "HOME-mode")
                call.home_mode = value;
            else if (key == "entry")
                call.home_entries.push_back(value);
            else if (key == "WGETRC")
                call.has_wgetrc_variable = true;
            else if (key == "netrc-link")
                call.netrc_link = value;
            else if (key == "netrc")
                call.netrc_lines.push_back(value);
        }
        for (WgetCall &call : out) {
            auto &argv = call.argv;
            if (!argv.empty() && argv[0].rfind("--config=", 0) == 0) {
                call.config_option = argv[0];
                argv.erase(argv.begin());
                if (!argv.empty() && argv[0] == "--no-hsts") {
                    call.no_hsts = true;
                    argv.erase(argv.begin());
                }
            }
        }
        return out;
    }

    // Shell commands each call runs in its working folder before it prints;
    // calls beyond the list run none.
    void setups(const std::vector<std::string> &commands) {
        for (size_t i = 0; i < commands.size(); ++i)
            if (!commands[i].empty())
                write_file(std::string(kLogDir) + "/setup." + std::to_string(i + 1),
                           commands[i] + "\n");
    }

    // The exit status of each call in turn; calls beyond the list exit 0.
    void exit_statuses(const std::vector<int> &statuses) {
        for (size_t i = 0; i < statuses.size(); ++i)
            write_file(std::string(kLogDir) + "/status." + std::to_string(i + 1),
                       std::to_string(statuses[i]) + "\n");
    }

    // What every run must have had: the library's own startup file and no
    // other, no HSTS database, the C locale, and a private folder (0700)
    // under /tmp as HOME and working folder.
    static void expect_private_surroundings(const WgetCall &call) {
        EXPECT_NE(call.config_option, "");
        EXPECT_TRUE(call.no_hsts);
        EXPECT_FALSE(call.config_lines.empty());
        EXPECT_FALSE(call.has_wgetrc_variable);
        EXPECT_EQ(call.lc_all, "C");
        EXPECT_EQ(call.home.rfind("/tmp/taskrover-wget.", 0), 0u) << call.home;
        EXPECT_EQ(call.pwd, call.home);
        EXPECT_EQ(call.home_mode, "700");
        EXPECT_EQ(call.config_option, "--config=" + call.home + "/wgetrc");
    }

    // Every call so far had the private surroundings and no .netrc.
    void expect_anonymous_calls() const {
        for (const auto &call : calls()) {
            expect_private_surroundings(call);
            EXPECT_EQ(call.netrc_link, "");
        }
    }

    // The argument vectors of all calls, for comparing with a table.
    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> out;
        for (const auto &call : calls()) out.push_back(call.argv);
        return out;
    }

    // Private wget folders that are still in /tmp.
    static std::vector<std::string> leftover_wgetrc_folders() {
        std::vector<std::string> out;
        for (const auto &name : list_dir("/tmp"))
            if (name.rfind("taskrover-wget.", 0) == 0) out.push_back(name);
        return out;
    }

    // Starts a fresh log for the next case of a table.
    void clear_log() {
        std::string dir = kLogDir;
        for (const auto &name : list_dir(dir)) (void)std::remove((dir + "/" + name).c_str());
    }

private:
    std::optional<ScriptedTools> tools_;
};

}  // namespace tr_test
