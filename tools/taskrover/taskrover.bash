# SPDX-License-Identifier: MIT
# bash completion for taskrover                              -*- shell-script -*-
# Subcommands, their options, task file names of the store for the
# subcommands that take a task, and file names for --store.

_taskrover_store_files()
{
    local store="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == --store ]] && store=${COMP_WORDS[i + 1]}
    done
    if [[ -z $store ]]; then
        local d
        for d in /mnt/HD_[a-z]4; do
            [[ -d $d ]] && { store=$d/.systemfile/schedcfgs; break; }
        done
    fi
    [[ -n $store && -r $store ]] || return
    (cd "$store" 2>/dev/null && compgen -G '*.xml')
}

_taskrover()
{
    local cur prev sub="" i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list show add start stop remove renew prune test check-name listen"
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
    "") opts="--store --help --version"
        [[ $cur != -* ]] && opts=$commands ;;
    list) opts="--login --type --all --json --help" ;;
    show) opts="--login --json --help" ;;
    add) opts="--login --name --src --dst --folder --sched-type --rename --charset --comment
               --execat --src-user --dst-user --password-stdin --json --help" ;;
    start | stop | remove) opts="--login --json --help" ;;
    renew) opts="--login --name --src --dst --folder --file --sched-type --rename --charset
                 --comment --execat --src-user --dst-user --password-stdin --json --help" ;;
    prune) opts="--login --all --dry-run --json --help" ;;
    test) opts="--folder --user --charset --id --timeout --password-stdin --json --help" ;;
    check-name) opts="--current --json --help" ;;
    listen) opts="--json --count --help" ;;
    esac
    if [[ $cur != -* ]]; then
        case $sub in
        show | start | stop | remove | renew)
            COMPREPLY=($(compgen -W "$(_taskrover_store_files)" -- "$cur"))
            return
            ;;
        test)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        "") ;;
        *) return ;;
        esac
    fi
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -F _taskrover taskrover
