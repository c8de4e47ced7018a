#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of taskrover and taskrover-listen, loaded as bash
# loads it: subcommands, options of one subcommand, and the task names and
# file names of the --login given, which the completion asks the built tool
# for (its second argument; a third is the emulator that runs it) in a store
# of its own.
set -euo pipefail
source "$1"
tool=${2:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/taskrover-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
store=$scratch/store
mkdir "$store"
if [[ -n ${3:-} ]]; then
    # The completion runs the command's first word: here, the tool through its emulator.
    printf '#!/bin/sh\nexec %q %q "$@"\n' "$3" "$tool" >"$scratch/taskrover"
    chmod +x "$scratch/taskrover"
    tool=$scratch/taskrover
fi

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
# A task file with the elements the listing needs: stamp, owner, name, status.
task() {  # addat login name status
    printf '<schedtask><addat>%020d</addat><login_id>%s</login_id><task_name>%s</task_name><status>%s</status></schedtask>\n' \
        "$1" "$(hex "$2")" "$(hex "$3")" "$4" >"$store/$(printf '%020d' "$1").xml"
}
task 1700000000000 alice nightly 0
task 1700000000001 alice "my photos" 0
task 1700000000002 alice gone 5
task 1700000000003 bob films 0
touch "$store/.taskrover-add.lock"

complete_line() {  # the words; the last is the one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    case ${COMP_WORDS[0]} in
    *taskrover-listen) _taskrover_listen ;;
    *) _taskrover ;;
    esac
    if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '; fi
}

expect() {
    local want=$1; shift
    local got
    got=$(complete_line "$@")
    if [[ $got != "$want" ]]; then
        echo "completing '$*': want '$want', got '$got'" >&2
        exit 1
    fi
}

expect "prune " taskrover pr
expect "show start stop " taskrover s
expect "help " taskrover he
expect "check-name " taskrover help ch
expect "--dry-run " taskrover prune --d
expect "--mine " taskrover stop --m
expect "--password-stdin " taskrover test /x --pass
expect "--src-user " taskrover test /x --src
expect "--count " taskrover-listen --co
expect "--json " taskrover-listen --j
# Without a login there is no task to offer.
expect "" taskrover --store "$store" stop ""

if [[ -n $tool ]]; then
    # alice's tasks by file and by name; bob's never, removed ones where they count.
    expect "00000001700000000000.xml 00000001700000000001.xml my\\ photos nightly " \
        "$tool" --store "$store" stop --login alice ""
    expect "00000001700000000000.xml 00000001700000000001.xml 00000001700000000002.xml gone my\\ photos nightly " \
        "$tool" --store "$store" remove -l alice ""
    expect "nightly " "$tool" --store "$store" start --login alice ni
    expect "my\\ photos " "$tool" --store "$store" show --login alice my
    expect "00000001700000000003.xml films " "$tool" --store "$store" show --login bob ""
fi
echo "bash completion: ok"
