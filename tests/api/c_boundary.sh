#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C interface is one layer: no object of the library refers to an
# exported name (the subsystems call each other's C++ functions, never the
# extern "C" wrappers), and no object defines a C-linkage name that is not
# exported (no internal function with an export-style name). The exported
# variable is the one datum shared across the layer.
set -euo pipefail
archive=$1 map=$2
nm_tool=${NM:-nm}
exported=$(sed -n '/global:/,/local:/p' "$map" | grep -oE '^[[:space:]]*[A-Za-z_][A-Za-z0-9_]*;' |
  tr -d ' ;' | sort -u | tr '\n' ' ')
"$nm_tool" "$archive" 2>/dev/null | awk -v exported="$exported" '
  BEGIN { n = split(exported, names, " "); for (i = 1; i <= n; ++i) public[names[i]] = 1 }
  /:$/ { object = substr($0, 1, length($0) - 1); next }
  NF < 2 { next }
  {
    kind = $(NF - 1); name = $NF
    # C++ names, the shared datum, and the compiler'"'"'s own (DW.ref.*, __*).
    if (name ~ /^_Z/ || name == "sched_task_cfg_dir" || name ~ /\./ || name ~ /^__/) next
    if (kind == "U" && (name in public)) { print object " calls the exported " name; bad = 1 }
    else if (kind ~ /^[TDBRVW]$/ && !(name in public)) {
      print object " defines the unexported C name " name; bad = 1
    }
  }
  END {
    if (bad) exit 1
    print "C boundary: the exported names are defined, and never called, inside the library"
  }'
