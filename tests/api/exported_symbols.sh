#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's defined dynamic symbols must be exactly the global
# names of the export list, and each of them must be declared in the header.
set -euo pipefail
lib=$1 map=$2 header=$3
nm_tool=${NM:-nm}
actual=$("$nm_tool" -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
expected=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' |
  tr -d ' ;' | sort -u)
status=0
extra=$(comm -23 <(echo "$actual") <(echo "$expected"))
missing=$(comm -13 <(echo "$actual") <(echo "$expected"))
[ -z "$extra" ] || { echo "exported but not public: $extra"; status=1; }
[ -z "$missing" ] || { echo "public but not exported: $missing"; status=1; }
for name in $expected; do
  grep -qE "\\b$name\\b" "$header" || { echo "not declared in the header: $name"; status=1; }
done
if "$nm_tool" -D --defined-only "$lib" | grep -q '@'; then
  echo "symbols carry version decorations"; status=1
fi
[ $status = 0 ] && echo "exported symbols: $(echo "$expected" | wc -l) public names, nothing else"
exit $status
