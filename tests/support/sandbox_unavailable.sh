#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A test program that may not enter its namespaces skips every test, says
# why, and succeeds; it runs none of them against the real machine.
# Usage: sandbox_unavailable.sh PROGRAM SHIM [EMULATOR]
set -euo pipefail
program=$1 shim=$2 emulator=${3:-}
# A sanitizer runtime would insist on being loaded first.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
status=0
if [ -n "$emulator" ]; then
  out=$("$emulator" -E "LD_PRELOAD=$shim" "$program" 2>&1) || status=$?
else
  out=$(LD_PRELOAD=$shim "$program" 2>&1) || status=$?
fi
fail() { echo "$1"; echo "---- output:"; echo "$out"; exit 1; }
[ "$status" = 0 ] || fail "exit status $status, not 0"
grep -q 'test sandbox unavailable (unshare[^:]*: Operation not permitted)' <<<"$out" ||
  fail "no skip message naming the reason"
if grep -q '^\[ *\(RUN\|OK\|FAILED\) *\]' <<<"$out"; then fail "a test ran"; fi
echo "without namespaces: every test skipped, with the reason"
