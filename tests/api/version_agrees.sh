#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version is written once, in the header's version macros; the soname,
# the pkg-config file, the CMake package and the Debian changelog agree.
# Usage: version_agrees.sh HEADER SONAME-FILE-NAME PC-FILE CMAKE-VERSION-FILE [CHANGELOG]
set -euo pipefail
header=$1 soname=$2 pc=$3 cmake_version=$4 changelog=${5:-}
macro() { sed -n "s/^#define TASKROVER_VERSION_$1 \\([0-9][0-9]*\\)\$/\\1/p" "$header"; }
major=$(macro MAJOR) minor=$(macro MINOR) patch=$(macro PATCH)
version=$major.$minor.$patch
status=0
check() {  # WHAT FOUND WANTED
  if [ "$2" != "$3" ]; then echo "$1 says '$2', the header $3"; status=1; fi
}
check soname "$soname" "libtaskrover.so.$major"
check "$(basename "$pc")" "$(sed -n 's/^Version: //p' "$pc")" "$version"
check "$(basename "$cmake_version")" \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$cmake_version")" "$version"
if [ -n "$changelog" ] && [ -f "$changelog" ]; then
  # The first entry's version, without a Debian revision.
  deb=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
  check debian/changelog "${deb%%-*}" "$version"
fi
[ $status = 0 ] && echo "version $version everywhere"
exit $status
