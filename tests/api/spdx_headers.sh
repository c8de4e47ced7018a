#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, header, script (the bash completion included), CMake and
# man page file starts with its SPDX-License-Identifier line (after a
# shebang). scripts/add-spdx adds the missing ones.
# Usage: spdx_headers.sh SOURCE-ROOT
set -euo pipefail
root=$1
source "$(dirname "$0")/../../scripts/lib/spdx.sh"
missing=()
count=0
while IFS= read -r f; do
  count=$((count + 1))
  spdx_has_line "$root/$f" || missing+=("$f")
done < <(spdx_files "$root")
if [ ${#missing[@]} -gt 0 ]; then
  echo "${#missing[@]} of $count files have no SPDX-License-Identifier line at the top" \
    "(scripts/add-spdx adds it):"
  printf '  %s\n' "${missing[@]}"
  exit 1
fi
echo "SPDX-License-Identifier: all $count files"
