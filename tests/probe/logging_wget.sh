#!/bin/sh
# SPDX-License-Identifier: MIT
# Stand-in for wget in the scripted source tests, which tr_test::FakeWgetTest
# puts first on PATH through tr_test::ScriptedTools. It appends to
# $FAKE_WGET_DIR/log how it was run (each argument, LC_ALL, HOME, its working
# folder, WGETRC if set, the startup file given with --config, and where
# $HOME/.netrc leads with the lines it holds) and prints the output the test
# prepared for this call: output.N to standard output, errors.N to standard
# error, N counting the calls from 1; it exits with status.N (0 without).
# Before it prints, it runs the shell commands of setup.N in its working
# folder, where a test leaves a .listing as wget would.
dir=${FAKE_WGET_DIR:?FAKE_WGET_DIR is not set}
n=$(( $(cat "$dir/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/calls"
{
  echo "call $n"
  for arg in "$@"; do
    printf 'arg %s\n' "$arg"
    case $arg in
      --config=*) sed 's/^/config /' "${arg#--config=}" ;;
    esac
  done
  printf 'LC_ALL %s\n' "${LC_ALL-(unset)}"
  printf 'HOME %s\n' "${HOME-(unset)}"
  printf 'PWD %s\n' "$(pwd)"
  printf 'HOME-mode %s\n' "$(stat -c %a "$HOME")"
  for entry in $(ls -A "$HOME"); do printf 'entry %s\n' "$entry"; done
  if [ -n "${WGETRC+set}" ]; then printf 'WGETRC %s\n' "$WGETRC"; fi
  if [ -L "$HOME/.netrc" ]; then
    printf 'netrc-link %s\n' "$(readlink "$HOME/.netrc")"
    sed 's/^/netrc /' "$HOME/.netrc"
  elif [ -e "$HOME/.netrc" ]; then
    echo "netrc-link (a plain file)"
  fi
} >> "$dir/log"
if [ -f "$dir/setup.$n" ]; then . "$dir/setup.$n"; fi
if [ -f "$dir/output.$n" ]; then cat "$dir/output.$n"; fi
if [ -f "$dir/errors.$n" ]; then cat "$dir/errors.$n" >&2; fi
exit "$(cat "$dir/status.$n" 2>/dev/null || echo 0)"
