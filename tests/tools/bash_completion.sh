#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of taskrover, loaded as bash loads it: subcommands,
# options of one subcommand, and the task files of the store given.
set -euo pipefail
source "$1"
store=$(mktemp -d "${TMPDIR:-/tmp}/taskrover-completion.XXXXXX")
trap 'rm -rf "$store"' EXIT
touch "$store/00000001700000000000.xml" "$store/00000001700000000001.xml" "$store/.taskrover-add.lock"

complete_line() {  # the words; the last is the one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _taskrover
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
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
expect "--dry-run " taskrover prune --d
expect "--password-stdin " taskrover test /x --pass
expect "00000001700000000000.xml 00000001700000000001.xml " taskrover --store "$store" stop 0
echo "bash completion: ok"
