// SPDX-License-Identifier: MIT
// list: the tasks of one login, or of every user, as a table, JSON lines or
// bare names. The tool reads the task files itself (under the shared store
// lock, as the library's listing does) and filters them here, so that what
// it shows is the file each record was read from, and a login's tasks are
// that login's whatever type is asked for.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "store_location.h"
#include "task_fields.h"
#include "task_files.h"
#include "task_lookup.h"
#include "task_table.h"
#include "taskrover.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

struct ListOptions {
    std::string login;
    int type = 0;
    bool all = false;
    bool removed = false;
    bool names = false;
    bool json = false;
    CLI::Option *login_opt = nullptr;
    CLI::Option *type_opt = nullptr;
};

void note_unreadable(int unreadable, const std::string &folder) {
    if (unreadable > 0)
        std::cerr << "taskrover: note: "
                  << (unreadable == 1 ? "1 entry" : std::to_string(unreadable) + " entries")
                  << " in " << printable(folder) << " could not be read as a task\n";
}

int run_list(const ListOptions &o) {
    const bool one_login = o.login_opt->count() > 0;
    if (!o.all && !one_login) throw UsageError("--login is required unless --all is given");
    if (one_login) require_login(o.login);
    if (o.names && o.json) throw UsageError("--names and --json are two outputs; give one of them");
    // A disk whose store is not made yet holds no task: an empty list.
    std::optional<std::string> folder = store_if_made();
    std::optional<TaskFiles> files;
    if (folder) files.emplace(*folder);

    std::vector<ListedTask> shown;
    size_t removed_left_out = 0;
    int unreadable = 0;
    if (files) {
        for (const TaskFile &f : files->files()) {
            const sched_task_cfg &t = f.task;
            if (is_zero_record(t)) {
                ++unreadable;  // an entry of the folder that is no task file
                continue;
            }
            if (one_login && field_text(t.login_id) != o.login) continue;
            if (o.type_opt->count() > 0 && t.sched_type != o.type) continue;
            if (t.status == TASKROVER_STATUS_REMOVED && !o.all && !o.removed) {
                ++removed_left_out;
                continue;
            }
            shown.push_back({f.name, &t});
        }
    }

    if (o.names) {
        for (const ListedTask &l : shown)
            std::cout << l.file << '\t' << printable(field_text(l.task->task_name)) << '\n';
    } else if (o.json) {
        for (const ListedTask &l : shown)
            std::cout << json_line(task_json(*l.task, l.file)) << '\n';
    } else {
        if (!shown.empty()) std::cout << task_table(shown, isatty(STDOUT_FILENO) != 0);
        std::cout << task_total_line(shown.size(), removed_left_out);
    }
    if (folder) note_unreadable(unreadable, *folder);
    return 0;
}

}  // namespace

void add_list_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<ListOptions>();
    CLI::App *cmd = app.add_subcommand("list", "list a user's tasks, or every task");
    o->login_opt = add_login_option(cmd, o->login, false);
    o->type_opt =
        cmd->add_option("--type,-t", o->type, "only the tasks of schedule type N")->type_name("N");
    cmd->add_flag("--all,-a", o->all,
                  "every user's tasks, removed ones included (with --login: that user's)");
    cmd->add_flag("--removed", o->removed, "removed tasks too (--all lists them anyway)");
    cmd->add_flag("--json", o->json, "one JSON object per task and line");
    cmd->add_flag("--names", o->names,
                  "only the file and the task name of each, one tab-separated line per task");
    cmd->footer(
        "With --login, every type of that user's tasks; removed tasks are left out (and\n"
        "counted in the total line) unless --removed or --all is given. On a terminal\n"
        "long names, owners, sources and destinations are cut short (a pipe gets them\n"
        "whole).");
    commands.push_back({cmd, [o] { return run_list(*o); }});
}

}  // namespace taskrover_cli
