// SPDX-License-Identifier: MIT
// Runs one store operation a given number of times over a folder of task
// files written by the library, and nothing else, so that an instruction
// counter (callgrind on x86, a counting plugin of qemu-arm for armhf) can
// give its cost per call: run it twice with different numbers of calls and
// divide the difference, and the filling of the folder, start-up and exit
// cancel out. No benchmark framework: it builds for the device's ARM too.
//
//   taskrover_count OPERATION FILES CALLS
//   OPERATION: list | check | read | load | get | update (over FILES task files)
//              test-local | floor-local | test-http | floor-http (FILES is 0)
//
// The source tests count every process of the test (with callgrind's
// --trace-children=yes, or the emulator's launcher counting the helper).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loopback_http.h"
#include "sandbox.h"
#include "source_tests.h"
#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

// The floor: list the folder, open/read/close each task file.
void read_files() {
    static char buffer[65536];
    DIR *d = opendir(bench::kStoreFolder);
    if (!d) std::exit(1);
    while (struct dirent *e = readdir(d)) {
        if (!std::strstr(e->d_name, ".xml")) continue;
        int fd = open((bench::kStoreFolder + std::string(e->d_name)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    closedir(d);
}

}  // namespace

int main(int argc, char **argv) {
    tr_test::enter_sandbox(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s list|check|read|load|get|update FILES CALLS\n"
                     "       %s test-local|floor-local|test-http|floor-http 0 CALLS\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::string operation = argv[1];
    int files = std::atoi(argv[2]);
    long calls = std::atol(argv[3]);
    const std::string first = files > 0 ? bench::fill_store(files).front() : "";
    const std::string path = bench::kStoreFolder + first;
    bench::make_scratch_folder();
    const char *local_source = bench::make_local_source();
    // Only the HTTP cases have a server: its thread costs the others nothing.
    std::string url;
    if (operation.find("-http") != std::string::npos) {
        if (bench::http_server().port() == 0) return 1;
        url = bench::http_server().url("/source.iso");
    }
    for (long i = 0; i < calls; ++i) {
        if (operation == "test-local") {
            if (!bench::test_to_verdict(local_source, 4)) return 1;
        } else if (operation == "floor-local") {
            if (!bench::floor_local(local_source)) return 1;
        } else if (operation == "test-http") {
            if (!bench::test_to_verdict(url.c_str(), bench::LoopbackHttpServer::kFileSize))
                return 1;
        } else if (operation == "floor-http") {
            if (!bench::floor_http(url)) return 1;
        } else if (files <= 0) {
            std::fprintf(stderr, "%s needs a number of task files\n", operation.c_str());
            return 2;
        } else if (operation == "list") {
            sched_free_task_list(sched_load_task_list(bench::kOwner, 1));
        } else if (operation == "check") {
            if (check_task_name("a name nobody has", "the current name") != 0) return 1;
        } else if (operation == "read") {
            read_files();
        } else if (operation == "load") {
            sched_load_task(bench::kOwner, first.c_str());
        } else if (operation == "get") {
            std::free(sched_xml_get_value(path.c_str(), "login_id"));
        } else if (operation == "update") {
            if (sched_xml_update_value(path.c_str(), "status", "6", nullptr) != 0) return 1;
        } else {
            std::fprintf(stderr, "unknown operation %s\n", operation.c_str());
            return 2;
        }
    }
    return 0;
}
