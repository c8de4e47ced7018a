// SPDX-License-Identifier: MIT
// Whether `taskrover list --json` would gain from writing its flat objects
// directly instead of through nlohmann::json: the tool's way (a copy of its
// object, dumped as it dumps it) against a direct writer of the same bytes,
// over the records of a listing of 50 files. Nothing here is used by the
// tool; the direct writer is checked to give byte-identical lines first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "task_store_fixture.h"
#include "taskrover.h"

namespace {

// Taking the array by reference keeps its size N, so strnlen stops at the end of a field that is
// filled completely and has no terminating zero.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Both writers get the file name from here, so check_same compares how they write it, not how it
// is formed.
std::string file_name(uint64_t addat) {
    char name[32];
    std::snprintf(name, sizeof name, TASKROVER_TASK_FILE_FORMAT,
                  static_cast<unsigned long long>(addat));
    return name;
}

// The tool's object and dump, as they stand.
std::string library_line(const sched_task_cfg &task) {
    // nlohmann::json keeps an object's keys sorted, whatever the order here. A key added here
    // needs its counterpart at the sorted place in direct_line, or check_same ends the program.
    nlohmann::json j{
        {"file", file_name(task.addat)},
        {"task_name", field_text(task.task_name)},
        {"login_id", field_text(task.login_id)},
        {"sched_type", task.sched_type},
        {"status", task.status},
        {"dl_type", task.dl_type},
        {"src", field_text(task.src)},
        {"src_user", field_text(task.src_user)},
        {"dst", field_text(task.dst)},
        {"dst_user", field_text(task.dst_user)},
        {"rename", field_text(task.rename)},
        {"charset", field_text(task.charset)},
        {"comment", field_text(task.comment)},
        {"execat", field_text(task.execat)},
        {"size", task.size},
        {"addat", task.addat},
        {"incremental", task.incremental},
        {"recur_type", task.recur_type},
        {"recur_date", task.recur_date},
        {"percent", task.percent},
        {"speed", task.speed},
    };
    // Indent -1 puts everything on one line, false leaves valid UTF-8 unescaped, and replace
    // substitutes U+FFFD for bad bytes where the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A string as nlohmann's dump writes it; texts with bytes above 0x7F go
// through nlohmann itself, whose replacement of bad UTF-8 is not repeated.
void put_string(std::string &out, const char *text, size_t length) {
    // The whole text is scanned before anything is appended, so that the hand-over to nlohmann,
    // which writes its own quotes, never follows a half-written string.
    for (size_t i = 0; i < length; ++i) {
        // Plain char may be signed, in which case bytes from 0x80 up would be negative and the
        // comparison would miss them.
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            out += nlohmann::json(std::string(text, length))
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// The key is appended as it stands, so it must bring its own comma, quotes and colon, as in
// ,"dst": and needs no escaping.
template <size_t N>
void put_field(std::string &out, const char *key, const char (&field)[N]) {
    out += key;
    put_string(out, field, strnlen(field, N));
}

void put_number(std::string &out, const char *key, long long value) {
    // The longest long long, -9223372036854775808, takes 20 characters, so snprintf's return value
    // is the number of characters really written.
    char digits[24];
    out += key;
    out.append(digits, size_t(std::snprintf(digits, sizeof digits, "%lld", value)));
}

// The keys in nlohmann's (sorted) order.
std::string direct_line(const sched_task_cfg &t) {
    std::string out;
    out.reserve(512);
    char digits[24];
    // The one unsigned 64-bit number is written apart from put_number, whose signed type would
    // turn UINT64_MAX into -1 instead of 18446744073709551615.
    out += "{\"addat\":";
    out.append(digits, size_t(std::snprintf(digits, sizeof digits, "%llu",
                                            static_cast<unsigned long long>(t.addat))));
    put_field(out, ",\"charset\":", t.charset);
    put_field(out, ",\"comment\":", t.comment);
    put_number(out, ",\"dl_type\":", t.dl_type);
    put_field(out, ",\"dst\":", t.dst);
    put_field(out, ",\"dst_user\":", t.dst_user);
    put_field(out, ",\"execat\":", t.execat);
    std::string file = file_name(t.addat);
    out += ",\"file\":";
    put_string(out, file.data(), file.size());
    put_number(out, ",\"incremental\":", t.incremental);
    put_field(out, ",\"login_id\":", t.login_id);
    put_number(out, ",\"percent\":", t.percent);
    put_number(out, ",\"recur_date\":", t.recur_date);
    put_number(out, ",\"recur_type\":", t.recur_type);
    put_field(out, ",\"rename\":", t.rename);
    put_number(out, ",\"sched_type\":", t.sched_type);
    put_number(out, ",\"size\":", t.size);
    put_number(out, ",\"speed\":", t.speed);
    put_field(out, ",\"src\":", t.src);
    put_field(out, ",\"src_user\":", t.src_user);
    put_number(out, ",\"status\":", t.status);
    put_field(out, ",\"task_name\":", t.task_name);
    out += '}';
    return out;
}

// The records are copied so that the list can be freed before the timing. The copies still hold
// their old next pointers, which must not be followed; walk the vector instead.
std::vector<sched_task_cfg> listed_tasks(int files) {
    bench::fill_store(files);
    std::vector<sched_task_cfg> tasks;
    sched_task_cfg *list = sched_load_task_list(bench::kOwner, 1);
    for (sched_task_cfg *t = list; t; t = t->next) tasks.push_back(*t);
    sched_free_task_list(list);
    return tasks;
}

// The direct writer must give the tool's bytes, also for texts that need
// escaping or replacement.
void check_same(const std::vector<sched_task_cfg> &tasks) {
    // A copy takes the odd record, so that the caller's tasks, which are timed afterwards, stay as
    // listed. The tasks must not be empty, because front() supplies the base of that record.
    std::vector<sched_task_cfg> all = tasks;
    sched_task_cfg odd = tasks.front();
    std::strcpy(odd.task_name, "quote \" back \\ tab \t nl \n cr \r \x01\x1f\x7f");
    // A valid two-byte character followed by two bytes that are never valid UTF-8, which sends the
    // text through nlohmann.
    std::strcpy(odd.comment, "caf\xc3\xa9 \xff\xfe bad");
    odd.incremental = -3;
    odd.size = -1;
    odd.addat = UINT64_MAX;
    all.push_back(odd);
    for (const sched_task_cfg &t : all) {
        if (library_line(t) != direct_line(t)) {
            std::fprintf(stderr, "json: the direct writer differs:\n%s\n%s\n",
                         library_line(t).c_str(), direct_line(t).c_str());
            // Timing two writers with different output would compare nothing, so the whole
            // benchmark program ends here.
            std::exit(1);
        }
    }
}

// The writer is a template argument, so both benchmarks share this loop and differ only in the
// function called per record.
template <std::string (*Line)(const sched_task_cfg &)>
void BM_Json(benchmark::State &state) {
    std::vector<sched_task_cfg> tasks = listed_tasks(int(state.range(0)));
    check_same(tasks);
    size_t bytes = 0;
    for (auto _ : state) {
        // The string starts empty in each iteration, so the cost of growing it is part of both
        // timings.
        std::string out;
        for (const sched_task_cfg &t : tasks) {
            out += Line(t);
            out += '\n';
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Size of one whole listing, not a sum over the iterations; it should read the same for both
    // writers.
    state.counters["bytes"] = double(bytes);
}

}  // namespace

// The given names replace the template's own, because print_ratios looks for
// "BM_JsonLibrary/50/real_time" and its "BM_JsonDirect" counterpart.
BENCHMARK_TEMPLATE(BM_Json, library_line)
    ->Name("BM_JsonLibrary")
    ->Arg(50)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Json, direct_line)
    ->Name("BM_JsonDirect")
    ->Arg(50)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
