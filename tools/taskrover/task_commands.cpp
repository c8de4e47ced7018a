// SPDX-License-Identifier: MIT
// show, add, start, stop, remove, renew, prune and check-name: the task
// store and the scheduler commands, on behalf of one login.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "add_lock.h"
#include "cli_error.h"
#include "commands.h"
#include "error_report.h"
#include "owned_text.h"
#include "passwords.h"
#include "pipe_room.h"
#include "source_checks.h"
#include "store_flock.h"
#include "store_location.h"
#include "task_fields.h"
#include "task_files.h"
#include "task_lookup.h"
#include "task_update.h"
#include "taskrover.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

// Carries out the commands that show, create, change and delete tasks, and registers them with the
// command line parser. Each registration function ties options to a shared struct and queues a
// closure that calls the matching run_ function later. Add, renew and the control commands do
// their checks first and change the task file, where they change it, before the scheduler is told.
// AddLock guards the writing of names, and StoreFlock guards deletion by prune. Errors travel as
// exceptions, and for_task attaches the task they concern.
constexpr int kRemovedStatus = TASKROVER_STATUS_REMOVED;

OwnedText value_of(const std::string &path, const char *element) {
    return OwnedText(sched_xml_get_value(path.c_str(), element));
}

bool is_removed(const std::string &path) { return stored_status(path) == kRemovedStatus; }

// The caller passes the participle for the message, such as "stopped" or "renewed", not the
// command's own name.
void refuse_removed(const NamedTask &task, const char *command) {
    if (is_removed(task.path))
        throw Failure("task " + task.file + " is removed; it cannot be " + command +
                      " again (taskrover prune deletes removed tasks)");
}

// Fields that add sets and renew may change.
struct FieldOptions {
    std::string name, src, dst, rename, charset, comment, execat, src_user, dst_user;
    int sched_type = 0;
    bool folder = false;
    bool file = false;
    bool password_stdin = false;
    // Maps a field's key, such as "src_user", to the parser's option. The pointers are not owned.
    // has() reads the option's count through them, which tells an option given as empty text from
    // one left out: for renew an empty --comment is a change, a missing one is not.
    std::map<std::string, CLI::Option *> given;

    // Each option is bound by reference to a member of this object, which therefore has to stay in
    // place until the parser has run; the registration functions hold it in a shared_ptr.
    void attach(CLI::App *cmd, bool for_renew) {
        const char *req = for_renew ? "" : " (required)";
        given["name"] =
            cmd->add_option("--name,-n", name, std::string("task name") + req)->type_name("NAME");
        given["src"] =
            cmd->add_option(
                   "--src,-s", src,
                   std::string(
                       "download source: ftp://, http(s)://, //host/share/path or a local path") +
                       req)
                ->type_name("SOURCE");
        given["dst"] = cmd->add_option("--dst,-d", dst,
                                       std::string("destination folder (an absolute path)") + req)
                           ->type_name("DEST");
        given["folder"] = cmd->add_flag("--folder", folder, "the source is a folder");
        // Add takes the source for a file unless --folder is given, so one flag is enough there.
        // Renew has a third case, the kind left as stored, and needs --file to turn a folder task
        // into a file task; excludes() refuses both flags together.
        if (for_renew) {
            given["file"] = cmd->add_flag("--file", file, "the source is a single file");
            given["file"]->excludes(given["folder"]);
        }
        given["sched_type"] =
            cmd->add_option("--sched-type", sched_type, "schedule type (a number; 0 unless given)")
                ->type_name("N");
        given["rename"] =
            cmd->add_option("--rename", rename, "name for the downloaded item")->type_name("NAME");
        given["charset"] =
            cmd->add_option("--charset", charset, "character set of the source's names")
                ->type_name("CHARSET");
        given["comment"] = cmd->add_option("--comment", comment, "free comment")->type_name("TEXT");
        given["execat"] =
            cmd->add_option("--execat", execat, "when to run (up to 15 bytes, stored unchanged)")
                ->type_name("WHEN");
        given["src_user"] =
            cmd->add_option("--src-user", src_user, "user name for the source")->type_name("USER");
        given["dst_user"] = cmd->add_option("--dst-user", dst_user, "user name for the destination")
                                ->type_name("USER");
        given["password_stdin"] =
            cmd->add_flag("--password-stdin", password_stdin,
                          "read the source password from the first line of standard input");
        // In renew a field left out keeps its stored value, so these three become required only
        // for add.
        if (!for_renew)
            for (const char *key : {"name", "src", "dst"}) given[key]->required();
    }
    bool has(const char *key) const {
        auto it = given.find(key);
        return it != given.end() && it->second->count() > 0;
    }
};

std::optional<std::string> destination_password(const FieldOptions &f) {
    return read_password(kDestinationPasswordVariable,
                         f.has("dst_user")
                             ? "Password for destination user " + printable(f.dst_user) + ": "
                             : "");
}

// An error of a command on several tasks names the task it is about.
template <typename Step>
auto for_task(const std::string &word, bool several, Step step) -> decltype(step()) {
    try {
        return step();
    } catch (const CommandError &e) {
        // The exit status passes through unchanged. The word goes before the message only when
        // several tasks were given, so "not the owner of this task" becomes "a: not the owner of
        // this task" for a task a; it is attached to the error in either case.
        throw CommandError(e.exit_status(), several ? word + ": " + e.what() : e.what(), word);
    }
}

// What add and renew refuse in the fields given: certainly wrong values.
void check_fields(const FieldOptions &f, bool for_renew, bool folder) {
    // Add needs these fields in every case, while renew looks only at those given. folder is the
    // kind the task is going to have, since an FTP source must end with '/' exactly when it is a
    // folder.
    if (!for_renew || f.has("src")) {
        if (f.src.empty()) throw UsageError("--src must not be empty");
        std::string problem = source_problem(f.src, folder);
        if (!problem.empty()) throw UsageError("--src: " + problem);
    }
    if (!for_renew || f.has("dst")) {
        if (f.dst.empty()) throw UsageError("--dst must not be empty");
        if (f.dst[0] != '/')
            throw UsageError("--dst must be an absolute path (beginning with '/')");
        if (has_control_byte(f.dst)) throw UsageError("--dst holds a control character");
    }
    if (f.has("charset")) {
        // Opening a converter to UTF-8 is the test of whether iconv knows the name; nothing is
        // converted and the descriptor is closed at once. Failure comes as (iconv_t)-1, not as a
        // null pointer.
        iconv_t cd = iconv_open("UTF-8", f.charset.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw UsageError("--charset: unknown character set " + printable(f.charset));
        iconv_close(cd);
    }
    for (const char *key : {"rename", "src_user", "dst_user", "comment", "execat"}) {
        // key is a char pointer, so wrapping the literal in std::string makes this compare texts
        // and not addresses. execat is the remaining case: a key added to the list needs a branch
        // of its own, or it would be checked against execat's text.
        const std::string &value = key == std::string("rename")     ? f.rename
                                   : key == std::string("src_user") ? f.src_user
                                   : key == std::string("dst_user") ? f.dst_user
                                   : key == std::string("comment")  ? f.comment
                                                                    : f.execat;
        if (f.has(key) && has_control_byte(value)) {
            std::string option = std::string("--") + key;
            for (char &c : option)
                if (c == '_') c = '-';
            throw UsageError(option + " holds a control character");
        }
    }
    if (f.has("rename") && f.rename.find('/') != std::string::npos)
        throw UsageError("--rename is a name, not a path (no '/')");
}

// Zeroes a record that held passwords before it goes out of scope.
struct WipedTask {
    sched_task_cfg task;
    WipedTask() { std::memset(&task, 0, sizeof task); }
    // A plain memset of memory that is about to go away may be dropped by the optimiser;
    // explicit_bzero is not. Copying is disabled below so that the wrapper cannot spread the
    // record to a second place.
    ~WipedTask() { explicit_bzero(&task, sizeof task); }
    WipedTask(const WipedTask &) = delete;
    WipedTask &operator=(const WipedTask &) = delete;
};

// ---------------------------------------------------------------- show

struct ShowOptions {
    std::vector<std::string> tasks;
    std::string login;
    bool json = false;
};

// Tasks are checked and printed one by one, so the output for earlier tasks is already out when a
// later one is refused. run_control differs: it checks all of its tasks before it acts.
int run_show(const ShowOptions &o) {
    require_login(o.login);
    bool first = true;
    const bool several = o.tasks.size() > 1;
    for (const std::string &word : o.tasks) {
        NamedTask named = for_task(word, several, [&] {
            NamedTask t = resolve_task(o.login, word);
            require_owner(t.path, o.login);
            return t;
        });
        WipedTask loaded;
        loaded.task = sched_load_task(o.login.c_str(), named.file.c_str());
        // The loader's own verdict on ownership, collected and cleared away.
        int verdict = get_cfg_result(o.login.c_str());
        remove_result(o.login.c_str());
        // The loader returns the record by value, so an all-zero record is taken as the sign of a
        // failed read.
        if (is_zero_record(loaded.task))
            throw CommandError(kExitFailure,
                               (several ? word + ": " : std::string()) + "task file " +
                                   printable(named.file) + " in " + printable(store_folder()) +
                                   " cannot be read as a task",
                               word);
        // What is shown is the file that was read, whatever its stamp names.
        if (o.json) {
            nlohmann::json j = task_json(loaded.task, named.file);
            j["verdict"] = verdict;
            std::cout << json_line(j) << '\n';
        } else {
            // The blank line stands between tasks, not before the first. JSON output has one
            // object per line and needs none.
            if (!first) std::cout << '\n';
            std::string check = verdict == 0 ? "passed" : "no verdict";
            std::cout << task_details(loaded.task, named.file,
                                      {{"owner check",
                                        check + " (verdict " + std::to_string(verdict) + ")"}});
        }
        first = false;
    }
    return 0;
}

// ---------------------------------------------------------------- add

struct AddOptions {
    std::string login;
    FieldOptions fields;
    bool json = false;
};

int count_removed(const std::string &folder) {
    TaskFiles all(folder);
    int removed = 0;
    for (const TaskFile &f : all.files()) removed += f.task.status == kRemovedStatus;
    return removed;
}

void require_room(const std::string &folder) {
    // A failing call need not set errno, so it is cleared first; otherwise an older error could be
    // reported as the cause or be read as a busy store.
    errno = 0;
    int count = get_xml_file_cnt();
    if (count < 0) {
        int error = errno;
        if (store_busy(error)) throw Failure(kStoreBusyMessage);
        throw Failure("cannot count the task files in " + printable(folder) +
                      (error ? std::string(": ") + std::strerror(error) : ""));
    }
    // The library's limit, with the same comparison: the add is refused while
    // the folder holds more than TASKROVER_MAX_TASKS task files. The tool
    // counts before it writes the new task's file, which the library then
    // counts as one of them: this count plus one is what the add will see.
    const int count_at_add = count + 1;
    // Were the limit 100, 99 files would give 100 here and pass, while 100 files would give 101
    // and be refused. Files of removed tasks count as well until prune deletes them, hence the
    // hint below.
    if (count_at_add > TASKROVER_MAX_TASKS) {
        int removed = count_removed(folder);
        std::string message = "the store holds " + std::to_string(count) +
                              " task files already; no more than " +
                              std::to_string(TASKROVER_MAX_TASKS) + " are taken";
        if (removed > 0)
            message += " (" + std::to_string(removed) + " of them " +
                       (removed == 1 ? "is a removed task" : "are removed tasks") +
                       ": taskrover prune deletes them)";
        throw Failure(message);
    }
}

// An add interrupted before its command went out takes its file back (the
// daemon would never learn of the task), says so, and ends as the signal
// ends it.
[[noreturn]] void take_back(const std::string &path, NotedSignals &signals,
                            const std::string &name) {
    // The number also makes the exit status by the shell's convention, such as 128 + 2 = 130 for
    // SIGINT. The file is deleted and the message given first, because deliver() normally ends the
    // process.
    int number = signals.pending();
    unlink(path.c_str());
    report_error("interrupted; task not added", 128 + number, name);
    signals.deliver();
    _exit(128 + number);  // a disposition that let the signal pass
}

// The order is checks on the text, checks on the store, password prompts, the folder, the file
// under the add lock, and last the send. Once the file is written, an interrupt, a full pipe and a
// failed send each delete it again, so that no task stays behind which the scheduler was not told
// about.
int run_add(AddOptions &o) {
    require_login(o.login);
    FieldOptions &f = o.fields;
    WipedTask built;
    sched_task_cfg &task = built.task;
    require_good_name(f.name);
    check_fields(f, false, f.folder);
    SourceCredentials source;
    if (f.has("src_user")) source.user = f.src_user;
    source.password_stdin = f.password_stdin;
    check_source_credentials(source);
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

    // Everything that can refuse the task comes before a password prompt;
    // the checks that depend on the store are made again under the lock.
    std::string folder = store_folder();
    require_scheduler_pipe();
    // A folder that is not there yet has no names to clash with and no files to count, so these
    // early checks are skipped; it is created further down.
    if (access(folder.c_str(), F_OK) == 0) {
        readable_store();
        require_free_name(f.name, "", o.login);
        require_room(folder);
    }
    if (auto pw = read_source_password(source))
        set_field(task.src_passwd, *pw, kSourcePasswordVariable);
    if (auto pw = destination_password(f))
        set_field(task.dst_passwd, *pw, kDestinationPasswordVariable);
    errno = 0;
    if (sched_create_config_folder() != 0) {
        int error = errno;
        // Searching back from just before the final '/' finds the slash above the last folder:
        // "/data/x/y/" gives "/data/x/". A missing parent gets its own message, as creating only
        // the last folder cannot help there.
        std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
        if (error == ENOENT && access(parent.c_str(), F_OK) != 0)
            throw Failure("cannot create the configuration folder " + printable(folder) + ": " +
                          printable(parent) +
                          " is missing (the disk is not set up for tasks: "
                          "create it, or use --store DIR)");
        throw Failure("cannot create the configuration folder " + printable(folder) +
                      (error ? std::string(": ") + std::strerror(error) : "") +
                      " (is the disk mounted and writable? --store DIR uses another folder)");
    }

    std::string file, path;
    // Declared outside the block so that signals stay noted after the lock is released, through
    // the wait for the pipe and the send.
    std::optional<NotedSignals> noted;
    {
        // One adder at a time: a name checked free stays free, and a stamp
        // found unused stays unused, until this task's file is in place.
        // A signal while waiting for the lock ends the tool at once
        // (nothing is written yet); from here on it is noted instead.
        AddLock lock(folder);
        noted.emplace();
        readable_store();
        require_free_name(f.name, "", o.login);
        require_room(folder);
        task.addat = free_addat(folder);
        file = task_file_name(task.addat);
        path = folder + file;
        errno = 0;
        if (sched_xml_create_task_cfg(task) != 0) {
            int error = errno;
            throw Failure("cannot write the task file " + printable(path) +
                          (error ? std::string(": ") + std::strerror(error) : ""));
        }
    }
    NotedSignals &signals = *noted;
    // The wait for room in the pipe is the tool's own, which an interrupt
    // ends; the send comes once there is room.
    switch (wait_for_pipe_room(signals)) {
    // take_back does not return, so control cannot fall into the next case.
    case PipeRoom::kInterrupted: take_back(path, signals, f.name);
    // No send was tried, so no errno describes this; EAGAIN is passed because send_failure words
    // it as a pipe that stayed full.
    case PipeRoom::kFull: unlink(path.c_str()); throw Failure(send_failure("add", EAGAIN));
    case PipeRoom::kRoom: break;
    }
    errno = 0;
    int sent = sched_add_task(o.login.c_str(), task);
    // Saved at once, since the calls that follow, unlink among them, may change errno before the
    // message is built.
    int error = errno;
    if (sent != 0) {
        // A failed send with a signal noted is treated as the interrupt, so the tool ends with the
        // signal's status and not with a send error.
        if (signals.pending()) take_back(path, signals, f.name);
        unlink(path.c_str());
        throw Failure(send_failure("add", error));
    }
    if (o.json)
        std::cout << json_line({{"file", file}, {"task_name", f.name}, {"login_id", o.login}})
                  << '\n';
    else
        std::cout << file << '\n';
    // Flushed before the signal is let through: if that ends the process, text still in the buffer
    // would be lost, and with it the name of the new file.
    std::cout.flush();
    signals.deliver();  // the add stands; a signal now ends the tool as usual
    return 0;
}

// ---------------------------------------------------------------- start, stop, remove

struct ControlOptions {
    std::vector<std::string> tasks;
    std::string login;
    bool mine = false;  // every task of the login
    bool json = false;
};

// The status that stop and remove write before they send, if command has one.
std::optional<int> status_written_by(const char *command) {
    if (std::strcmp(command, "stop") == 0) return TASKROVER_STATUS_STOPPED;
    if (std::strcmp(command, "remove") == 0) return TASKROVER_STATUS_REMOVED;
    return std::nullopt;
}

// Stop and remove write the status and send the command whatever the write
// gave, and report only the send: what the file says afterwards is read
// back, so that half an outcome is told as such.
void require_whole_outcome(const char *command, const NamedTask &t, int sent, int error,
                           int wanted) {
    std::optional<int> status = stored_status(t.path);
    // An empty status compares unequal to any number, so a file that cannot be read back counts as
    // not marked.
    bool marked = status == wanted;
    // Two of the four outcomes throw here. Sent and marked is success; neither sent nor marked
    // also returns quietly, and run_control then reports the plain send failure from its return
    // code.
    if (sent == 0 && !marked)
        throw CommandError(kExitNotMarked, std::string("the scheduler was told to ") + command +
                                               " " + t.file + ", but the task file " +
                                               (status ? "still says " + status_text(*status)
                                                       : "cannot be read back"));
    if (sent != 0 && marked)
        throw CommandError(kExitNotTold,
                           "marked " + status_text(wanted) + " in " + t.file +
                               (error == ENXIO ? std::string("; no scheduler was reading ") +
                                                     kSchedulerPipe + ", so it was not told"
                                               : ", but " + send_failure(command, error)));
}

// The tasks a command names: the words given, or with --mine every task of
// the login that is not removed. Every one is checked before the first
// command goes out; an error names the task it is about.
std::vector<NamedTask> named_tasks(const char *command, const ControlOptions &o) {
    if (o.mine && !o.tasks.empty())
        throw UsageError("--mine names every task of " + printable(o.login) +
                         "; name no task beside it");
    if (!o.mine && o.tasks.empty())
        throw UsageError(
            "a task is required (its file name or task name, or --mine for every "
            "task of the login)");
    std::vector<std::string> words = o.tasks;
    // --mine is turned into file names, so both forms go through the same checks below, and a task
    // that was removed since the listing is still refused for start and stop.
    if (o.mine)
        for (const NamedTask &t : tasks_of(o.login, false)) words.push_back(t.file);
    const bool several = words.size() > 1;
    std::vector<NamedTask> named;
    named.reserve(words.size());
    for (const std::string &word : words)
        named.push_back(for_task(word, several, [&] {
            NamedTask t = resolve_task(o.login, word);
            require_owner(t.path, o.login);
            // Remove alone accepts a task already marked removed, so the command can be sent
            // again, for instance after an earlier run marked the file but could not tell the
            // scheduler.
            if (std::strcmp(command, "remove") != 0)
                refuse_removed(t, std::strcmp(command, "start") == 0 ? "started" : "stopped");
            return t;
        }));
    return named;
}

int run_control(const char *command, const ControlOptions &o) {
    require_login(o.login);
    std::vector<NamedTask> named = named_tasks(command, o);
    // Only --mine can give an empty list, because named_tasks refuses a call with neither words
    // nor --mine. With --json nothing is printed: no command sent, no object.
    if (named.empty()) {
        // --mine for a login without tasks: nothing to do.
        if (!o.json) std::cout << "no task of " << printable(o.login) << " to " << command << '\n';
        return 0;
    }
    require_scheduler_pipe();
    const std::optional<int> marks = status_written_by(command);
    // Commands go out one after another and the first failure ends the loop; those sent before it
    // stay sent, and their lines are already written.
    for (const NamedTask &t : named) {
        // The messages name the file already.
        for_task(t.file, false, [&] {
            errno = 0;
            int rc = std::strcmp(command, "start") == 0
                         ? sched_start_task(o.login.c_str(), t.file.c_str())
                     : std::strcmp(command, "stop") == 0
                         ? sched_stop_task(o.login.c_str(), t.file.c_str())
                         : sched_remove_task(o.login.c_str(), t.file.c_str());
            // Kept aside because reading the status back, which comes next, may change errno.
            int error = errno;
            // Comes before the test of rc so that a marked file with a failed send gets its own
            // exit status and not the general one. Start writes no status and skips this.
            if (marks) require_whole_outcome(command, t, rc, error, *marks);
            if (rc != 0) throw Failure(send_failure(command, error) + " (for " + t.file + ")");
        });
        // Read only for the report; a name that cannot be had becomes null in JSON and is left out
        // of the text.
        OwnedText name = value_of(t.path, "task_name");
        if (o.json) {
            std::cout << json_line({{"command", command},
                                    {"file", t.file},
                                    {"task_name",
                                     name ? nlohmann::json(name.get()) : nlohmann::json(nullptr)},
                                    {"sent", true}})
                      << '\n';
        } else {
            std::cout << "sent " << command << " for " << t.file;
            if (name) std::cout << " (" << printable(name.get()) << ")";
            std::cout << '\n';
        }
    }
    return 0;
}

// ---------------------------------------------------------------- renew

struct RenewOptions {
    std::string task;
    std::string login;
    FieldOptions fields;
    bool json = false;
};

// Two things are kept in step: the full record, which goes to the scheduler, and the list of
// changes, which goes into the file. The file is written before the send and is not put back if
// the send fails.
int run_renew(RenewOptions &o) {
    require_login(o.login);
    NamedTask named = resolve_task(o.login, o.task);
    const std::string &path = named.path;
    require_owner(path, o.login);
    refuse_removed(named, "renewed");
    WipedTask loaded;
    sched_task_cfg &task = loaded.task;
    task = sched_load_task(o.login.c_str(), named.file.c_str());
    remove_result(o.login.c_str());
    if (is_zero_record(task))
        throw Failure("task file " + printable(named.file) + " cannot be read as a task");

    FieldOptions &f = o.fields;
    // With either flag f.folder alone decides, as it is false under --file; with neither, the
    // stored kind holds.
    bool folder = f.has("folder") || f.has("file") ? f.folder : task.dl_type != 0;
    if (f.has("src") || f.has("folder") || f.has("file")) {
        // The source and its kind are checked together.
        FieldOptions check = f;
        if (!f.has("src")) check.src = field_text(task.src);
        std::string problem = source_problem(check.src, folder);
        if (!problem.empty()) throw UsageError("--src: " + problem);
    }
    check_fields(f, true, folder);
    SourceCredentials source;
    if (f.has("src_user")) source.user = f.src_user;
    // The check also weighs what the task already holds, so that a new source user can go with a
    // password stored earlier.
    source.user_stored = task.src_user[0] != '\0';
    source.password_stored = task.src_passwd[0] != '\0';
    source.password_stdin = f.password_stdin;
    check_source_credentials(source);
    ElementChanges changes;
    // Puts one given text into both the record and the change list; a field that was not given is
    // left alone in both. field is a reference so that the write lands in the record itself.
    auto text = [&](const char *key, const char *element, auto &field, const std::string &value,
                    const char *option) {
        if (!f.has(key)) return;
        set_field(field, value, option);
        changes.set(element, value);
    };
    require_scheduler_pipe();
    // Copied now, because text() overwrites task.task_name just below. It is handed to the name
    // check so that the task's own name does not count as taken.
    std::string old_name = field_text(task.task_name);
    // Checked here so that a name in use is refused before a prompt, and
    // again under the add lock below.
    if (f.has("name")) require_free_name(f.name, old_name, o.login);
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
    if (auto pw = read_source_password(source)) {
        set_field(task.src_passwd, *pw, kSourcePasswordVariable);
        changes.set("src_passwd", *pw);
    }
    if (auto pw = destination_password(f)) {
        set_field(task.dst_passwd, *pw, kDestinationPasswordVariable);
        changes.set("dst_passwd", *pw);
    }

    // The task file is the store: it carries the new values before the
    // daemon is told to take them. A new name is checked and written under
    // the add lock, as an add writes its name, against the name that the
    // file holds by then.
    std::optional<AddLock> naming;
    if (f.has("name")) {
        naming.emplace(store_folder());
        // Read afresh, as another process may have renamed the task since the record was loaded,
        // perhaps while a password was being typed.
        OwnedText current = value_of(path, "task_name");
        require_free_name(f.name, current ? current.get() : "", o.login);
    }
    // Without changes nothing is written, but the task is still sent, so a renew without options
    // repeats to the scheduler what was loaded from the file.
    if (!changes.empty() && !changes.apply(path)) {
        int error = errno;
        throw Failure("cannot update the task file " + printable(path) +
                      (store_busy(error) ? ": the task store is busy; try again"
                       : error           ? std::string(": ") + std::strerror(error)
                                         : ""));
    }
    // The new name is in the file by now, so the add lock is dropped before the send and other
    // adders need not wait for the pipe.
    naming.reset();
    errno = 0;
    if (sched_renew_task(o.login.c_str(), task) != 0) throw Failure(send_failure("renew", errno));
    if (o.json)
        std::cout << json_line({{"command", "renew"},
                                {"file", named.file},
                                {"task_name", field_text(task.task_name)},
                                {"sent", true}})
                  << '\n';
    else
        std::cout << "sent renew for " << named.file << " ("
                  << printable(field_text(task.task_name)) << ")\n";
    return 0;
}

// ---------------------------------------------------------------- prune

struct PruneOptions {
    std::string login;
    bool all = false;
    bool dry_run = false;
    bool json = false;
};

// Whether the task file at path still says "removed" and, when login is
// given, still names login as its owner. Read without a lock: the caller
// holds the store lock.
bool still_prunable(const std::string &path, const std::optional<std::string> &login) {
    if (!is_removed(path)) return false;
    if (!login) return true;
    OwnedText owner = value_of(path, "login_id");
    // A file whose owner cannot be read is not deleted on behalf of a single login.
    return owner && *login == owner.get();
}

int run_prune(const PruneOptions &o, CLI::Option *login_opt) {
    if (!o.all && login_opt->count() == 0)
        throw UsageError("--login is required unless --all is given");
    // Empty means every user. --all does not override a given --login: with both, the login still
    // limits what is deleted.
    std::optional<std::string> login;
    if (login_opt->count() > 0) {
        require_login(o.login);
        login = o.login;
    }
    // A disk whose store is not made yet has nothing to prune.
    std::string folder = store_if_made().value_or("");
    // removed and done hold pointers into this listing, so it has to live until the output loop at
    // the end is through.
    std::optional<TaskFiles> listed;
    if (!folder.empty()) listed.emplace(folder);
    static const std::vector<TaskFile> kNone;
    const std::vector<TaskFile> &files = listed ? listed->files() : kNone;
    std::vector<const TaskFile *> removed;
    for (const TaskFile &f : files)
        if (f.task.status == kRemovedStatus && (!login || field_text(f.task.login_id) == *login))
            removed.push_back(&f);
    std::vector<const TaskFile *> done;
    std::optional<Failure> failed;  // told after what was deleted before it
    // A dry run takes no lock and shows the listing as it was read; a real run may delete fewer
    // files, since each is checked again.
    if (o.dry_run) {
        done = removed;
    } else if (!removed.empty()) {
        // Exclusive, as for any writer: no update reads a file that goes
        // here and renames its copy back in afterwards. Each file is looked
        // at again under the lock: only one that still says "removed" (and
        // still belongs to the login asked for) goes.
        StoreFlock lock(folder, StoreFlock::Mode::kExclusive);
        for (const TaskFile *f : removed) {
            std::string path = folder + f->name;
            if (!still_prunable(path, login)) continue;
            if (unlink(path.c_str()) != 0) {
                // Another process has deleted the file already. That is no error, but this run
                // does not report the file as its own deletion either.
                if (errno == ENOENT) continue;
                // The error is held back so that the lock is released and the files already
                // deleted are reported first. The loop ends here, and the remaining files stay.
                failed.emplace("cannot delete " + printable(path) + ": " + std::strerror(errno));
                break;
            }
            done.push_back(f);
        }
    }
    for (const TaskFile *f : done) {
        if (o.json)
            std::cout << json_line({{"file", f->name},
                                    {"task_name", field_text(f->task.task_name)},
                                    {"login_id", field_text(f->task.login_id)},
                                    {"deleted", !o.dry_run}})
                      << '\n';
        else
            std::cout << (o.dry_run ? "would delete " : "deleted ") << f->name << " ("
                      << printable(field_text(f->task.task_name)) << ", "
                      << printable(field_text(f->task.login_id)) << ")\n";
    }
    // Thrown after the list but before the total, so a run that failed prints no closing count.
    if (failed) throw *failed;
    if (!o.json)
        std::cout << (o.dry_run ? "would delete " : "deleted ")
                  << plural(static_cast<long long>(done.size()), "removed task", "removed tasks")
                  << '\n';
    return 0;
}

// ---------------------------------------------------------------- check-name

struct CheckNameOptions {
    std::string name;
    // Passed on to the search for holders so that a task may keep the name it has.
    std::string current;
    std::string login;
    bool json = false;
};

int run_check_name(const CheckNameOptions &o, CLI::Option *login_opt) {
    require_good_name(o.name);
    if (login_opt->count() > 0) require_login(o.login);
    // Every name is free in a store that is not made yet.
    std::vector<NameHolder> holders;
    // With the name unchanged store_if_made is not called, so a missing folder is no error at this
    // step. Otherwise an unreadable store throws here, and one not made yet leaves holders empty,
    // which counts as free.
    if (o.name == o.current || store_if_made()) holders = name_holders(o.name, o.current);
    const bool free_name = holders.empty();
    if (o.json) {
        nlohmann::json j = {{"name", o.name}, {"free", free_name}};
        if (!free_name) j["reason"] = name_taken_message(o.name, holders, o.login);
        std::cout << json_line(j) << '\n';
    } else if (free_name) {
        std::cout << "free\n";
    } else {
        throw Failure(name_taken_message(o.name, holders, o.login));
    }
    // Text output reports a taken name by throwing, so kExitFailure is returned here only after a
    // JSON answer that has already been printed with its reason.
    return free_name ? 0 : kExitFailure;
}

}  // namespace

void add_show_command(CLI::App &app, Commands &commands) {
    // The parser writes into this struct by reference, and the closure below runs after this
    // function has returned; its copy of o keeps the struct alive until then. The other
    // registration functions do the same.
    auto o = std::make_shared<ShowOptions>();
    CLI::App *cmd = app.add_subcommand("show", "show tasks of their owner");
    cmd->add_option("task", o->tasks, "task file name or task name (one or more)")
        ->required()
        ->type_name("TASK");
    add_login_option(cmd, o->login, true);
    cmd->add_flag("--json", o->json, "one JSON object per task");
    cmd->footer("Errors name the task they are about when several are given.");
    commands.push_back({cmd, [o] { return run_show(*o); }});
}

void add_add_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<AddOptions>();
    CLI::App *cmd =
        app.add_subcommand("add", "write a new task and tell the scheduler; prints its file name");
    add_login_option(cmd, o->login, true);
    // false makes name, source and destination required and leaves out --file; renew passes true.
    o->fields.attach(cmd, false);
    cmd->add_flag("--json", o->json, "the new task as one JSON object");
    cmd->footer(
        "Passwords come from TASKROVER_SRC_PASSWORD and TASKROVER_DST_PASSWORD, from\n"
        "standard input with --password-stdin (the source user's), or from a prompt\n"
        "without echo when a user is given and standard input is a terminal. A source\n"
        "user without a password is refused. Task names are unique across all users;\n"
        "a removed task keeps its name until prune deletes its file.");
    commands.push_back({cmd, [o] { return run_add(*o); }});
}

void add_control_commands(CLI::App &app, Commands &commands) {
    struct Spec {
        const char *name;
        const char *help;
    };
    // The three commands share one options struct type and run_control, which tells them apart by
    // name, but each gets its own instance so that their options do not mix.
    for (Spec s :
         {Spec{"start", "tell the scheduler to start tasks"},
          Spec{"stop", "mark tasks stopped and tell the scheduler"},
          Spec{"remove",
               "mark tasks removed and tell the scheduler (the files stay until prune)"}}) {
        auto o = std::make_shared<ControlOptions>();
        CLI::App *cmd = app.add_subcommand(s.name, s.help);
        cmd->add_option("task", o->tasks, "task file name or task name (one or more)")
            ->type_name("TASK");
        add_login_option(cmd, o->login, true);
        cmd->add_flag("--mine", o->mine,
                      std::strcmp(s.name, "remove") == 0
                          ? "every task of the login that is not removed yet, instead of TASK"
                          : "every task of the login that is not removed, instead of TASK");
        cmd->add_flag("--json", o->json, "one JSON object per command sent");
        if (std::strcmp(s.name, "start") != 0)
            cmd->footer(
                "The status is read back after the command: exit status 5 when the scheduler\n"
                "was told but the task file still says what it said before (the status could\n"
                "not be written), 6 when the file was marked but the scheduler was not told.\n"
                "Errors name the task they are about when several are given.");
        else
            cmd->footer("Errors name the task they are about when several are given.");
        // s ends with each round, but its name points to a string literal that lives as long as
        // the program, so capturing the pointer by value is enough.
        const char *name = s.name;
        commands.push_back({cmd, [o, name] { return run_control(name, *o); }});
    }
}

void add_renew_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<RenewOptions>();
    CLI::App *cmd =
        app.add_subcommand("renew", "change fields of a task and send it to the scheduler again");
    cmd->add_option("task", o->task, "task file name or task name")->required()->type_name("TASK");
    add_login_option(cmd, o->login, true);
    o->fields.attach(cmd, true);
    cmd->add_flag("--json", o->json, "one JSON object");
    cmd->footer(
        "Passwords change only through TASKROVER_SRC_PASSWORD and TASKROVER_DST_PASSWORD,\n"
        "--password-stdin, or a prompt when --src-user or --dst-user is given on a\n"
        "terminal. A new source user needs a password unless the task has one already.");
    commands.push_back({cmd, [o] { return run_renew(*o); }});
}

void add_prune_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<PruneOptions>();
    CLI::App *cmd =
        app.add_subcommand("prune",
                           "delete the files of removed tasks, freeing their names and places");
    // Not required at parsing, because --all can stand in for it; run_prune decides that from the
    // option's count, which is why the pointer is captured.
    CLI::Option *login = add_login_option(cmd, o->login, false);
    cmd->add_flag("--all,-a", o->all, "removed tasks of every user");
    cmd->add_flag("--dry-run", o->dry_run, "say what would be deleted, delete nothing");
    cmd->add_flag("--json", o->json, "one JSON object per task file");
    commands.push_back({cmd, [o, login] { return run_prune(*o, login); }});
}

void add_check_name_command(CLI::App &app, Commands &commands) {
    auto o = std::make_shared<CheckNameOptions>();
    CLI::App *cmd = app.add_subcommand("check-name", "tell whether a task name is still free");
    cmd->add_option("name", o->name, "proposed task name")->required()->type_name("NAME");
    cmd->add_option("--current", o->current, "the name the task has now (always free for it)")
        ->type_name("NAME");
    CLI::Option *login = cmd->add_option("--login,-l", o->login,
                                         "the user who asks: a refusal then says whose task holds "
                                         "the name")
                             ->type_name("LOGIN");
    cmd->add_flag("--json", o->json,
                  "{\"name\":..., \"free\":true|false} (with \"reason\" when not free)");
    cmd->footer(
        "Task names are unique across all users; a removed task keeps its name until\n"
        "prune deletes its file.");
    commands.push_back({cmd, [o, login] { return run_check_name(*o, login); }});
}

}  // namespace taskrover_cli
