#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test helper is a static program: no loader runs before its main (no
# program interpreter, no shared library needed), and it never converts a
# charset itself (no iconv linked in), since a static program cannot load
# iconv's modules reliably; the library converts an FTP URL before it
# starts the helper.
set -euo pipefail
helper=$1
nm_tool=${NM:-nm}
status=0
# Whole outputs first: grep -q may end a pipe early, which pipefail counts.
segments=$(readelf -lW "$helper")
dynamic=$(readelf -dW "$helper")
symbols=$("$nm_tool" --defined-only "$helper")
if grep -q 'Requesting program interpreter' <<<"$segments"; then
  echo "$helper has a program interpreter"; status=1
fi
if grep -q '(NEEDED)' <<<"$dynamic"; then
  echo "$helper needs shared libraries:"; grep '(NEEDED)' <<<"$dynamic"; status=1
fi
if grep -qE ' [Tt] (iconv|iconv_open)$' <<<"$symbols"; then
  echo "$helper links iconv"; status=1
fi
[ $status = 0 ] && echo "$helper: static, no iconv"
exit $status
