// SPDX-License-Identifier: MIT
// Listing the store and checking a task name, against three ways of reading
// the same files: (a) the bare floor of open/read/close, (b) the bare
// libxml2 cost of parsing each file from memory and walking its children,
// (c) the naive way of listing with "ls" and parsing each file by name.
#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

void BM_ListTasks(benchmark::State &state) {
    bench::fill_store(int(state.range(0)));
    for (auto _ : state) {
        sched_task_cfg *list = sched_load_task_list(bench::kOwner, 1);
        benchmark::DoNotOptimize(list);
        if (!list) state.SkipWithError("empty list");
        sched_free_task_list(list);
    }
}

void BM_CheckTaskName(benchmark::State &state) {
    bench::fill_store(int(state.range(0)));
    for (auto _ : state) {
        // A free name: every task file is read.
        if (check_task_name("a name nobody has", "the current name") != 0)
            state.SkipWithError("name reported taken");
    }
}

// The folder's task file names, as every reference loop finds them.
std::vector<std::string> task_file_names() {
    std::vector<std::string> names;
    if (DIR *d = opendir(bench::kStoreFolder)) {
        while (struct dirent *e = readdir(d))
            if (std::strstr(e->d_name, ".xml")) names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool read_whole(const std::string &path, std::string *out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    ssize_t n;
    out->clear();
    while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fd);
    return n == 0;
}

// What any reader of a task has to do with a parsed file: every child's
// text fetched once.
size_t walk_children(xmlDoc *doc) {
    size_t total = 0;
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *c = root ? root->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        xmlChar *text = xmlNodeGetContent(c);
        if (text) total += std::strlen(reinterpret_cast<char *>(text));
        xmlFree(text);
    }
    return total;
}

void BM_RefReadFiles(benchmark::State &state) {
    bench::fill_store(int(state.range(0)));
    std::string content;
    for (auto _ : state) {
        for (const auto &name : task_file_names()) {
            read_whole(bench::kStoreFolder + name, &content);
            benchmark::DoNotOptimize(content.data());
        }
    }
}

void BM_RefParseMemory(benchmark::State &state) {
    bench::fill_store(int(state.range(0)));
    std::string content;
    for (auto _ : state) {
        for (const auto &name : task_file_names()) {
            read_whole(bench::kStoreFolder + name, &content);
            xmlDoc *doc = xmlReadMemory(content.data(), int(content.size()), name.c_str(), nullptr,
                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            benchmark::DoNotOptimize(walk_children(doc));
            xmlFreeDoc(doc);
        }
    }
}

void BM_RefNaive(benchmark::State &state) {
    bench::fill_store(int(state.range(0)));
    std::string command = std::string("ls -1 ") + bench::kStoreFolder;
    for (auto _ : state) {
        FILE *ls = popen(command.c_str(), "r");
        char line[64];
        while (fgets(line, sizeof line, ls)) {
            if (!std::strstr(line, ".xml")) continue;
            line[std::strcspn(line, "\r\n")] = '\0';
            xmlDoc *doc = xmlParseFile((bench::kStoreFolder + std::string(line)).c_str());
            benchmark::DoNotOptimize(walk_children(doc));
            xmlFreeDoc(doc);
        }
        pclose(ls);
    }
}

}  // namespace

BENCHMARK(BM_ListTasks)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckTaskName)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefReadFiles)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefParseMemory)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefNaive)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
