// SPDX-License-Identifier: MIT
#include "task_lookup.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "source_checks.h"
#include "store_location.h"
#include "task_fields.h"
#include "task_files.h"
#include "text_output.h"

namespace taskrover_cli {
namespace {

bool looks_like_file_name(const std::string &word) {
    return word.size() > 4 && word.compare(word.size() - 4, 4, ".xml") == 0 &&
           word.find('/') == std::string::npos;
}

// A login as a shell word for a command to copy: quoted unless it is made
// of letters, digits and . _ @ - only.
std::string shell_word(const std::string &text) {
    bool plain = !text.empty();
    for (unsigned char c : text)
        plain = plain && (std::isalnum(c) || c == '.' || c == '_' || c == '@' || c == '-');
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return printable(quoted + "'");
}

}  // namespace

CLI::Option *add_login_option(CLI::App *cmd, std::string &login, bool required) {
    auto *opt = cmd->add_option("--login,-l", login,
                                std::string("the user on whose behalf the tool acts") +
                                    (required ? " (required)" : ""))
                    ->type_name("LOGIN");
    if (required) opt->required();
    return opt;
}

void require_login(const std::string &login) {
    if (login.empty()) throw UsageError("--login must not be empty");
    if (has_control_byte(login)) throw UsageError("--login holds a control character");
}

bool store_busy(int error) { return error == ETIMEDOUT || error == EWOULDBLOCK || error == EINTR; }

NamedTask resolve_task(const std::string &login, const std::string &word) {
    if (word.empty())
        throw UsageError("a task is named by its file or its task name, not by an empty text");
    if (word.find('/') != std::string::npos || word == "." || word == "..")
        require_plain_file_name(word);  // throws: a path is neither a file name nor a task name
    std::optional<std::string> made = store_if_made();
    if (!made)
        throw Failure("no task file and no task of " + printable(login) + " named " +
                      printable(word) + " (the store has no tasks yet)");
    const std::string &folder = *made;
    struct stat st;
    if (looks_like_file_name(word) && lstat((folder + word).c_str(), &st) == 0)
        return {word, existing_task_file(word)};
    // The file each task was read from: the one whose owner is checked and
    // that the command acts on.
    TaskFiles all(folder);
    std::vector<std::string> matches;
    for (const TaskFile &f : all.files())
        if (field_text(f.task.login_id) == login && field_text(f.task.task_name) == word)
            matches.push_back(f.name);
    if (matches.empty()) {
        if (looks_like_file_name(word)) existing_task_file(word);  // throws: no such file
        throw Failure("no task file and no task of " + printable(login) + " named " +
                      printable(word));
    }
    if (matches.size() > 1)
        throw Failure("the task name " + printable(word) + " is shared by " +
                      std::to_string(matches.size()) + " tasks of " + printable(login) +
                      "; name one by its file: " + matches[0] + ", " + matches[1] +
                      (matches.size() > 2 ? ", ..." : ""));
    return {matches[0], existing_task_file(matches[0])};
}

std::vector<NamedTask> tasks_of(const std::string &login, bool with_removed) {
    std::optional<std::string> folder = store_if_made();
    if (!folder) return {};
    TaskFiles all(*folder);
    std::vector<NamedTask> out;
    for (const TaskFile &f : all.files())
        if (field_text(f.task.login_id) == login &&
            (with_removed || f.task.status != TASKROVER_STATUS_REMOVED))
            out.push_back({f.name, *folder + f.name});
    return out;
}

void require_good_name(const std::string &name) {
    if (name.empty()) throw UsageError("the task name must not be empty");
    if (has_control_byte(name))
        throw UsageError("the task name holds a control character (a line break, say)");
}

std::vector<NameHolder> name_holders(const std::string &name, const std::string &current) {
    require_good_name(name);
    errno = 0;
    if (check_task_name(name.c_str(), current.c_str()) == 0) return {};
    int error = errno;
    // The check gives -1 both for a name in use and for a failure to look
    // (no descriptor left, no memory, the lock not granted): the name is
    // taken only when a task that holds it is found. (A holder deleted in
    // between leaves the name free: the second check says so.)
    std::vector<NameHolder> holders;
    {
        TaskFiles all(store_folder());
        for (const TaskFile &f : all.files())
            if (field_text(f.task.task_name) == name)
                holders.push_back({f.name, field_text(f.task.login_id),
                                   f.task.status == TASKROVER_STATUS_REMOVED});
    }
    if (!holders.empty()) return holders;
    errno = 0;
    if (check_task_name(name.c_str(), current.c_str()) == 0) return {};
    if (errno != 0) error = errno;
    if (store_busy(error)) throw Failure(kStoreBusyMessage);
    if (error == EACCES)
        throw Failure("permission denied: cannot read the task folder " +
                      printable(store_folder()));
    throw Failure("cannot check whether the task name " + printable(name) + " is free" +
                  (error ? std::string(": ") + std::strerror(error) : ""));
}

std::string name_taken_message(const std::string &name, const std::vector<NameHolder> &holders,
                               const std::string &login) {
    // A task in use says more than a removed one, which prune would free.
    const NameHolder *holder = &holders.front();
    for (const NameHolder &h : holders)
        if (!h.removed) {
            holder = &h;
            break;
        }
    const std::string task_name = "task name " + printable(name);
    if (holder->removed)
        return task_name + " is held by removed task " + holder->file +
               ": taskrover prune --login " + shell_word(holder->owner) + " frees it";
    if (!login.empty() && holder->owner == login)
        return task_name + " is in use by " + printable(login) + "'s task " + holder->file;
    if (!login.empty())
        return task_name + " is in use by another user's task (task names are unique across " +
               "all users)";
    return task_name + " is in use by task " + holder->file + " of " + printable(holder->owner);
}

void require_free_name(const std::string &name, const std::string &current,
                       const std::string &login) {
    std::vector<NameHolder> holders = name_holders(name, current);
    if (!holders.empty()) throw Failure(name_taken_message(name, holders, login));
}

}  // namespace taskrover_cli
