// list, show, add, start, stop, remove, renew and check-name: the task store
// and the scheduler commands, on behalf of one login.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "owned_text.h"
#include "passwords.h"
#include "store_location.h"
#include "task_fields.h"
#include "task_update.h"
#include "taskrover.h"
#include "unique_addat.h"

namespace taskrover_cli {
namespace {

CLI::Option *add_login_option(CLI::App *cmd, std::string &login, bool required) {
    auto *opt = cmd->add_option("--login,-l", login, "the user on whose behalf the tool acts")
                    ->type_name("LOGIN");
    if (required) opt->required();
    return opt;
}

void require_login(const std::string &login) {
    if (login.empty()) throw UsageError("--login must not be empty");
}

std::string command_failed(const char *what) {
    // The library only says that it failed; what is left after the tool's
    // own checks is the pipe write itself.
    return std::string("the scheduler did not take the ") + what + " command (writing to " +
           kSchedulerPipe + " failed)";
}

// Fields that add sets and renew may change.
struct FieldOptions {
    std::string name, src, dst, rename, charset, comment, execat, src_user, dst_user;
    int sched_type = 0;
    bool folder = false;
    bool file = false;
    std::map<std::string, CLI::Option *> given;

    void attach(CLI::App *cmd, bool for_renew) {
        const char *req = for_renew ? "" : " (required)";
        given["name"] = cmd->add_option("--name,-n", name, std::string("task name") + req)->type_name("NAME");
        given["src"] = cmd->add_option("--src,-s", src, std::string("download source: ftp://, http(s)://, //host/share/path or a local path") + req)->type_name("SOURCE");
        given["dst"] = cmd->add_option("--dst,-d", dst, std::string("destination folder") + req)->type_name("DEST");
        given["folder"] = cmd->add_flag("--folder", folder, "the source is a folder");
        if (for_renew) {
            given["file"] = cmd->add_flag("--file", file, "the source is a single file");
            given["file"]->excludes(given["folder"]);
        }
        given["sched_type"] = cmd->add_option("--sched-type", sched_type, "schedule type (a number; 0 unless given)")->type_name("N");
        given["rename"] = cmd->add_option("--rename", rename, "name for the downloaded item")->type_name("NAME");
        given["charset"] = cmd->add_option("--charset", charset, "character set of the source's names")->type_name("CHARSET");
        given["comment"] = cmd->add_option("--comment", comment, "free comment")->type_name("TEXT");
        given["execat"] = cmd->add_option("--execat", execat, "when to run (up to 15 bytes, stored unchanged)")->type_name("WHEN");
        given["src_user"] = cmd->add_option("--src-user", src_user, "user name for the source")->type_name("USER");
        given["dst_user"] = cmd->add_option("--dst-user", dst_user, "user name for the destination")->type_name("USER");
        if (!for_renew)
            for (const char *key : {"name", "src", "dst"}) given[key]->required();
    }
    bool has(const char *key) const {
        auto it = given.find(key);
        return it != given.end() && it->second->count() > 0;
    }
};

// Passwords for the fields: the variable if set; else, when a user name is
// being given for that side, a prompt on the terminal.
std::optional<std::string> source_password(const FieldOptions &f) {
    return read_password(kSourcePasswordVariable,
                         f.has("src_user") ? "Password for source user " + printable(f.src_user) + ": " : "");
}
std::optional<std::string> destination_password(const FieldOptions &f) {
    return read_password(kDestinationPasswordVariable,
                         f.has("dst_user") ? "Password for destination user " + printable(f.dst_user) + ": " : "");
}

void require_free_name(const std::string &name, const std::string &current) {
    if (name.empty()) throw UsageError("the task name must not be empty");
    if (check_task_name(name.c_str(), current.c_str()) != 0)
        throw Failure("task name already in use: " + printable(name));
}

// Zeroes a record that held passwords before it goes out of scope.
struct WipedTask {
    sched_task_cfg task;
    WipedTask() { std::memset(&task, 0, sizeof task); }
    ~WipedTask() { explicit_bzero(&task, sizeof task); }
    WipedTask(const WipedTask &) = delete;
    WipedTask &operator=(const WipedTask &) = delete;
};

// ---------------------------------------------------------------- list

struct ListOptions {
    std::string login;
    int type = 0;
    bool all = false;
    bool json = false;
};

int run_list(const ListOptions &o, CLI::Option *login_opt) {
    if (!o.all && login_opt->count() == 0) throw UsageError("--login is required unless --all is given");
    if (login_opt->count() > 0) require_login(o.login);
    std::string folder = store_folder();
    sched_task_cfg *list = sched_load_task_list(o.all ? nullptr : o.login.c_str(), o.all ? 2 : o.type);
    std::vector<sched_task_cfg> tasks;
    int unreadable = 0;
    for (sched_task_cfg *node = list; node; node = node->next) {
        sched_task_cfg copy = *node;
        copy.next = nullptr;
        if (is_zero_record(copy)) {
            ++unreadable;  // an entry of the folder that is no task file
            continue;
        }
        // Every task of every user, unless one login was asked for.
        if (o.all && login_opt->count() > 0 && field_text(copy.login_id) != o.login) continue;
        tasks.push_back(copy);
    }
    sched_free_task_list(list);
    if (o.json) {
        for (const auto &t : tasks) std::cout << json_line(task_json(t)) << '\n';
    } else {
        std::cout << task_table(tasks);
    }
    explicit_bzero(tasks.data(), tasks.size() * sizeof(sched_task_cfg));
    if (unreadable > 0)
        std::cerr << "taskrover: note: " << unreadable << " entr" << (unreadable == 1 ? "y" : "ies")
                  << " in " << printable(folder) << " could not be read as a task\n";
    return 0;
}

// ---------------------------------------------------------------- show

struct ShowOptions {
    std::string file;
    std::string login;
    bool json = false;
};

int run_show(const ShowOptions &o) {
    require_login(o.login);
    require_plain_file_name(o.file);
    std::string folder = store_folder();
    WipedTask loaded;
    loaded.task = sched_load_task(o.login.c_str(), o.file.c_str());
    // The loader's own verdict on ownership, collected and cleared away.
    int verdict = get_cfg_result(o.login.c_str());
    remove_result(o.login.c_str());
    if (is_zero_record(loaded.task)) {
        std::string path = existing_task_file(o.file);
        require_owner(path, o.login);
        throw Failure("task file " + printable(o.file) + " in " + printable(folder) +
                      " cannot be read as a task");
    }
    if (o.json) {
        nlohmann::json j = task_json(loaded.task);
        j["verdict"] = verdict;
        std::cout << json_line(j) << '\n';
    } else {
        std::string check = verdict == 0 ? "passed" : "no verdict";
        std::cout << task_details(loaded.task,
                                  {{"owner check", check + " (verdict " + std::to_string(verdict) + ")"}});
    }
    return 0;
}

// ---------------------------------------------------------------- add

struct AddOptions {
    std::string login;
    FieldOptions fields;
};

int run_add(AddOptions &o) {
    require_login(o.login);
    FieldOptions &f = o.fields;
    WipedTask built;
    sched_task_cfg &task = built.task;
    set_field(task.task_name, f.name, "--name");
    set_field(task.login_id, o.login, "--login");
    set_field(task.src, f.src, "--src");
    set_field(task.dst, f.dst, "--dst");
    set_field(task.rename, f.rename, "--rename");
    set_field(task.charset, f.charset, "--charset");
    set_field(task.comment, f.comment, "--comment");
    set_field(task.execat, f.execat, "--execat");
    set_field(task.src_user, f.src_user, "--src-user");
    set_field(task.dst_user, f.dst_user, "--dst-user");
    task.sched_type = f.sched_type;
    task.dl_type = f.folder ? 1 : 0;
    if (f.name.empty()) throw UsageError("the task name must not be empty");

    // Everything that can refuse the task comes before a password prompt.
    std::string folder = store_folder();
    require_scheduler_pipe();
    require_free_name(f.name, "");
    // The daemon takes no add while the folder holds more than 50 task
    // files, and the new task's file is one of them.
    int count = get_xml_file_cnt();
    if (count >= 50)
        throw Failure("the store holds " + std::to_string(count) +
                      " task files already; no more than 50 are taken");
    if (auto pw = source_password(f)) set_field(task.src_passwd, *pw, kSourcePasswordVariable);
    if (auto pw = destination_password(f)) set_field(task.dst_passwd, *pw, kDestinationPasswordVariable);
    if (sched_create_config_folder() != 0)
        throw Failure("cannot create the configuration folder " + printable(folder));

    ClaimedTaskFile claim(folder);
    task.addat = claim.addat();
    if (sched_xml_create_task_cfg(task) != 0)
        throw Failure("cannot write the task file " + claim.path());
    if (sched_add_task(o.login.c_str(), task) != 0) throw Failure(command_failed("add"));
    claim.keep();
    std::cout << claim.name() << '\n';
    return 0;
}

// ---------------------------------------------------------------- start, stop, remove

struct ControlOptions {
    std::string file;
    std::string login;
};

int run_control(const char *command, const ControlOptions &o) {
    require_login(o.login);
    std::string path = existing_task_file(o.file);
    require_owner(path, o.login);
    require_scheduler_pipe();
    int rc = std::strcmp(command, "start") == 0  ? sched_start_task(o.login.c_str(), o.file.c_str())
             : std::strcmp(command, "stop") == 0 ? sched_stop_task(o.login.c_str(), o.file.c_str())
                                                  : sched_remove_task(o.login.c_str(), o.file.c_str());
    if (rc != 0) throw Failure(command_failed(command));
    OwnedText name(sched_xml_get_value(path.c_str(), "task_name"));
    std::cout << "sent " << command << " for " << o.file;
    if (name) std::cout << " (" << printable(name.get()) << ")";
    std::cout << '\n';
    return 0;
}

// ---------------------------------------------------------------- renew

struct RenewOptions {
    std::string file;
    std::string login;
    FieldOptions fields;
};

int run_renew(RenewOptions &o) {
    require_login(o.login);
    std::string path = existing_task_file(o.file);
    require_owner(path, o.login);
    WipedTask loaded;
    sched_task_cfg &task = loaded.task;
    task = sched_load_task(o.login.c_str(), o.file.c_str());
    remove_result(o.login.c_str());
    if (is_zero_record(task))
        throw Failure("task file " + printable(o.file) + " cannot be read as a task");

    FieldOptions &f = o.fields;
    ElementChanges changes;
    auto text = [&](const char *key, const char *element, auto &field, const std::string &value,
                    const char *option) {
        if (!f.has(key)) return;
        set_field(field, value, option);
        changes.set(element, value);
    };
    require_scheduler_pipe();
    std::string old_name = field_text(task.task_name);
    if (f.has("name")) require_free_name(f.name, old_name);
    text("name", "task_name", task.task_name, f.name, "--name");
    text("src", "src", task.src, f.src, "--src");
    text("dst", "dst", task.dst, f.dst, "--dst");
    text("rename", "rename", task.rename, f.rename, "--rename");
    text("charset", "charset", task.charset, f.charset, "--charset");
    text("comment", "comment", task.comment, f.comment, "--comment");
    text("execat", "execat", task.execat, f.execat, "--execat");
    text("src_user", "src_user", task.src_user, f.src_user, "--src-user");
    text("dst_user", "dst_user", task.dst_user, f.dst_user, "--dst-user");
    if (f.has("sched_type")) {
        task.sched_type = f.sched_type;
        changes.set("sched_type", std::to_string(f.sched_type));
    }
    if (f.has("folder") || f.has("file")) {
        task.dl_type = f.folder ? 1 : 0;
        changes.set("dl_type", std::to_string(task.dl_type));
    }
    if (auto pw = source_password(f)) {
        set_field(task.src_passwd, *pw, kSourcePasswordVariable);
        changes.set("src_passwd", *pw);
    }
    if (auto pw = destination_password(f)) {
        set_field(task.dst_passwd, *pw, kDestinationPasswordVariable);
        changes.set("dst_passwd", *pw);
    }

    // The task file is the store: it carries the new values before the
    // daemon is told to take them.
    if (!changes.empty() && !changes.apply(path))
        throw Failure("cannot update the task file " + printable(path));
    if (sched_renew_task(o.login.c_str(), task) != 0) throw Failure(command_failed("renew"));
    std::cout << "sent renew for " << o.file << " (" << printable(field_text(task.task_name)) << ")\n";
    return 0;
}

// ---------------------------------------------------------------- check-name

struct CheckNameOptions {
    std::string name;
    std::string current;
};

int run_check_name(const CheckNameOptions &o) {
    if (o.name.empty()) throw UsageError("the task name must not be empty");
    if (o.name != o.current) store_folder();  // a clear message when there is no disk
    require_free_name(o.name, o.current);
    std::cout << "free\n";
    return 0;
}

}  // namespace

void add_list_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<ListOptions>();
    CLI::App *cmd = app.add_subcommand("list", "list a user's tasks of one type, or every task");
    CLI::Option *login = add_login_option(cmd, o->login, false);
    CLI::Option *type = cmd->add_option("--type,-t", o->type, "schedule type to list (default 0)")->type_name("N");
    cmd->add_flag("--all,-a", o->all, "every task: all users, types and states (with --login: all of that user's)")
        ->excludes(type);
    cmd->add_flag("--json", o->json, "one JSON object per task and line");
    commands.push_back({cmd, [o, login] { return run_list(*o, login); }});
}

void add_show_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<ShowOptions>();
    CLI::App *cmd = app.add_subcommand("show", "show one task of its owner");
    cmd->add_option("file", o->file, "task file name")->required()->type_name("FILE");
    add_login_option(cmd, o->login, true);
    cmd->add_flag("--json", o->json, "one JSON object");
    commands.push_back({cmd, [o] { return run_show(*o); }});
}

void add_add_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<AddOptions>();
    CLI::App *cmd = app.add_subcommand("add", "write a new task and tell the scheduler; prints its file name");
    add_login_option(cmd, o->login, true);
    o->fields.attach(cmd, false);
    cmd->footer("Passwords come from TASKROVER_SRC_PASSWORD and TASKROVER_DST_PASSWORD, or from\n"
                "a prompt without echo when a user is given and standard input is a terminal.");
    commands.push_back({cmd, [o] { return run_add(*o); }});
}

void add_control_commands(CLI::App &app, Commands &commands) {
    struct Spec {
        const char *name;
        const char *help;
    };
    for (Spec s : {Spec{"start", "tell the scheduler to start a task"},
                   Spec{"stop", "mark a task stopped and tell the scheduler"},
                   Spec{"remove", "mark a task removed and tell the scheduler (its file stays)"}}) {
        auto o = std::make_shared<ControlOptions>();
        CLI::App *cmd = app.add_subcommand(s.name, s.help);
        cmd->add_option("file", o->file, "task file name")->required()->type_name("FILE");
        add_login_option(cmd, o->login, true);
        const char *name = s.name;
        commands.push_back({cmd, [o, name] { return run_control(name, *o); }});
    }
}

void add_renew_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<RenewOptions>();
    CLI::App *cmd = app.add_subcommand("renew", "change fields of a task and send it to the scheduler again");
    cmd->add_option("file", o->file, "task file name")->required()->type_name("FILE");
    add_login_option(cmd, o->login, true);
    o->fields.attach(cmd, true);
    cmd->footer("Passwords change only through TASKROVER_SRC_PASSWORD and TASKROVER_DST_PASSWORD,\n"
                "or through a prompt when --src-user or --dst-user is given on a terminal.");
    commands.push_back({cmd, [o] { return run_renew(*o); }});
}

void add_check_name_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<CheckNameOptions>();
    CLI::App *cmd = app.add_subcommand("check-name", "tell whether a task name is still free");
    cmd->add_option("name", o->name, "proposed task name")->required()->type_name("NAME");
    cmd->add_option("--current", o->current, "the name the task has now (always free for it)")->type_name("NAME");
    commands.push_back({cmd, [o] { return run_check_name(*o); }});
}

}  // namespace taskrover_cli
