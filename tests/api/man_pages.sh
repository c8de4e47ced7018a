#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The section-3 manual pages are the header's: written afresh from
# include/taskrover.h (scripts/man3-pages), they equal man/man3 to the byte
# and link for link; every exported name of src/taskrover.map has a page;
# and groff reads each page without a warning.
# Usage: man_pages.sh SOURCE-ROOT
set -euo pipefail
root=$1
pages=$root/man/man3
command -v python3 >/dev/null || { echo "python3 is not installed: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

python3 "$root/scripts/man3-pages" "$root/include/taskrover.h" "$root/src/taskrover.map" "$work"
if ! diff -r --no-dereference "$work" "$pages" >"$work.diff" 2>&1; then
  echo "man/man3 is not what include/taskrover.h gives; run scripts/man3-pages:"
  cat "$work.diff"
  status=1
fi
rm -f "$work.diff"

names=$(sed -n '/global:/,/local:/p' "$root/src/taskrover.map" |
  grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;')
count=0
for name in $names; do
  count=$((count + 1))
  [ -f "$pages/$name.3" ] || { echo "no page for $name (man/man3/$name.3)"; status=1; }
done

if command -v groff >/dev/null; then
  for page in "$pages"/*.3; do
    [ -L "$page" ] && continue
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1 || true)
    [ -z "$warnings" ] || { echo "$(basename "$page"): $warnings"; status=1; }
  done
fi
[ $status = 0 ] && echo "man pages: $count exported names, each with a page made from the header"
exit $status
