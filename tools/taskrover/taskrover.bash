# SPDX-License-Identifier: MIT
# bash completion for taskrover                              -*- shell-script -*-
# Subcommands and their options; for the subcommands that take a task, the
# task names and file names of the --login given, as the tool itself lists
# them (taskrover list --names, in the --store given); file names for
# --store. The same file completes taskrover-listen, installed under both
# names.

# The login of the command line being completed, or nothing.
_taskrover_login()
{
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --login | -l) printf '%s\n' "${COMP_WORDS[i + 1]}"; return ;;
        --login=*) printf '%s\n' "${COMP_WORDS[i]#--login=}"; return ;;
        esac
    done
}

# The tasks of login as completion words: each file name and each task name
# (shell-quoted), one a line. $2 is "--removed" to include removed tasks.
_taskrover_tasks()
{
    local login=$1 removed=$2 tool=${COMP_WORDS[0]} i
    local -a store=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == --store ]] && store=(--store "${COMP_WORDS[i + 1]}")
    done
    [[ -n $login ]] || return
    local file name
    while IFS=$'\t' read -r file name; do
        printf '%s\n' "$file"
        [[ -n $name ]] && printf '%q\n' "$name"
    done < <("$tool" "${store[@]}" list --login "$login" --names $removed 2>/dev/null)
}

_taskrover()
{
    local cur prev sub="" i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list show add start stop remove renew prune test check-name listen help"
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --store) ((i++)) ;;
        -*) ;;
        *) sub=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
    --store | --dst | -d)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --login | -l | --name | -n | --src | -s | --rename | --charset | --comment | --execat | \
        --src-user | --dst-user | --user | -u | --id | --timeout | --type | -t | --count | -c | \
        --sched-type | --current)
        return
        ;;
    esac

    local opts
    case $sub in
    "") opts="--store --json --help --version"
        [[ $cur != -* ]] && opts=$commands ;;
    list) opts="--login --type --all --removed --json --names --help" ;;
    show) opts="--login --json --help" ;;
    add) opts="--login --name --src --dst --folder --sched-type --rename --charset --comment
               --execat --src-user --dst-user --password-stdin --json --help" ;;
    start | stop | remove) opts="--login --mine --json --help" ;;
    renew) opts="--login --name --src --dst --folder --file --sched-type --rename --charset
                 --comment --execat --src-user --dst-user --password-stdin --json --help" ;;
    prune) opts="--login --all --dry-run --json --help" ;;
    test) opts="--folder --src-user --charset --id --timeout --password-stdin --json --help" ;;
    check-name) opts="--current --login --json --help" ;;
    listen) opts="--json --count --help" ;;
    help) opts="" ;;
    esac
    if [[ $cur != -* ]]; then
        case $sub in
        show | start | stop | remove | renew)
            local removed=""
            [[ $sub == show || $sub == remove ]] && removed=--removed
            local word
            COMPREPLY=()
            while IFS= read -r word; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done < <(_taskrover_tasks "$(_taskrover_login)" "$removed")
            return
            ;;
        test)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        help)
            COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
            return
            ;;
        "") ;;
        *) return ;;
        esac
    fi
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -F _taskrover taskrover

_taskrover_listen()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    --count | -c) return ;;
    esac
    COMPREPLY=($(compgen -W "--json --count --help --version" -- "$cur"))
}
complete -F _taskrover_listen taskrover-listen
