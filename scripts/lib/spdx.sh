# SPDX-License-Identifier: MIT
# Which files carry an SPDX-License-Identifier line, and in which comment
# form: shared by the check (tests/api/spdx_headers.sh) and by
# scripts/add-spdx. Sourced, not run.

TR_SPDX_LICENSE=MIT

# spdx_comment FILE: the comment form of FILE's SPDX line, or nothing when
# FILE needs none (data, documentation, packaging metadata).
spdx_comment() {
  local file=$1 name=${1##*/}
  case $file in
    # C, and the public header, which C compilers of any standard read.
    *.c | */include/*.h) echo '/*' ; return ;;
  esac
  case $name in
    *.cc | *.cpp | *.h | *.hpp) echo '//' ;;
    *.map) echo '/*' ;;
    CMakeLists.txt | *.cmake | *.cmake.in | *.pc.in | *.sh | *.bash | *.py) echo '#' ;;
    *.[1-8]) echo '.\"' ;;
    *.*) ;;
    *)
      # Programs without a suffix: scripts, the CI entry, debian/rules.
      if head -c 2 "$file" 2>/dev/null | grep -q '^#!'; then echo '#'; fi
      ;;
  esac
}

# spdx_files ROOT: every file under ROOT that needs the line, one per line,
# relative to ROOT. Build trees, git's own files, fuzz corpora and the
# packaging's work folders are left out; so is debian/ but for its rules.
spdx_files() {
  local root=$1 f
  (cd "$root" && find . \( -name .git -o -path ./build -o -path './build-*' -o -path './obj-*' \
      -o -path ./debian -o -path ./fuzz/corpus -o -path ./fuzz/artifacts \) -prune \
      -o -type f -print | sed 's|^\./||'
    if [ -f debian/rules ]; then echo debian/rules; fi) |
    LC_ALL=C sort | while IFS= read -r f; do
      if [ -n "$(spdx_comment "$root/$f")" ]; then printf '%s\n' "$f"; fi
    done
}

# spdx_has_line FILE: the SPDX line is FILE's first line, or its second
# after a shebang.
spdx_has_line() {
  local first
  first=$(head -n 1 "$1")
  case $first in
    '#!'*) sed -n 2p "$1" | grep -q 'SPDX-License-Identifier: ' ;;
    *) grep -q 'SPDX-License-Identifier: ' <<<"$first" ;;
  esac
}

# spdx_line FILE: the SPDX line for FILE in its comment form.
spdx_line() {
  local c
  c=$(spdx_comment "$1")
  case $c in
    '/*') echo "/* SPDX-License-Identifier: $TR_SPDX_LICENSE */" ;;
    *) echo "$c SPDX-License-Identifier: $TR_SPDX_LICENSE" ;;
  esac
}
