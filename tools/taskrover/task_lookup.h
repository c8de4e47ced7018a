// SPDX-License-Identifier: MIT
// Finding tasks for the subcommands: the login they act for, a task named by
// its file or its task name, every task of a login, and who holds a task
// name (task names are unique across all users, and a removed task keeps its
// name until prune deletes its file).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace taskrover_cli {

CLI::Option *add_login_option(CLI::App *cmd, std::string &login, bool required);

// Throws UsageError for an empty login or one with a control character.
void require_login(const std::string &login);

// Whether errno after a store call means that the store lock was not granted.
bool store_busy(int error);

// A task as the user named it: its file name and the file's path.
struct NamedTask {
    std::string file;
    std::string path;
};

// The task word names: a file of the store, or the one task of login with
// that task name (exact, whole text). Throws UsageError for a path and
// Failure when no task or several match.
NamedTask resolve_task(const std::string &login, const std::string &word);

// Every task file of login, removed ones left out unless with_removed, in
// file name order.
std::vector<NamedTask> tasks_of(const std::string &login, bool with_removed);

// A task file whose task name is the name asked about.
struct NameHolder {
    std::string file;
    std::string owner;
    bool removed = false;
};

// Throws UsageError for an empty name or one with a control character.
void require_good_name(const std::string &name);

// The tasks that hold name, unless it is current (a task's own name is free
// for it); empty when the name is free. Throws when the store cannot say.
std::vector<NameHolder> name_holders(const std::string &name, const std::string &current);

// Why name cannot be had, for login (empty: nobody in particular): in use by
// login's own task, by another user's task, or held by a removed task that
// prune would free.
std::string name_taken_message(const std::string &name, const std::vector<NameHolder> &holders,
                               const std::string &login);

// Throws Failure with name_taken_message() unless name is free.
void require_free_name(const std::string &name, const std::string &current,
                       const std::string &login);

}  // namespace taskrover_cli
