# SPDX-License-Identifier: MIT
# Shared by the scripts: where things are, and installing what is missing.
# Sourced, not run.

TR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TR_BUILD=${TR_BUILD:-$TR_ROOT/build}
TR_JOBS=${TR_JOBS:-$(nproc 2>/dev/null || echo 2)}

say() { printf '\n== %s\n' "$*"; }

# Packages every build needs; the stages add their own.
TR_BASE_PACKAGES=(build-essential cmake pkg-config libxml2-dev libgtest-dev
  wget python3 python3-pyftpdlib samba-common-bin libcli11-dev nlohmann-json3-dev
  iproute2 locales g++-arm-linux-gnueabihf libseccomp-dev)

# apt waits up to 15 minutes for another apt or dpkg run (an upgrade, a second
# script) to release its lock instead of failing at once.
_tr_apt_updated=0
_tr_apt_update() {
  if [ "$_tr_apt_updated" = 0 ]; then
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    _tr_apt_updated=1
  fi
}

# ensure_packages PKG...: installs those of PKG that are not installed yet.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  say "installing ${missing[*]}"
  _tr_apt_update
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ensure_foreign_arch ARCH: lets apt install ARCH packages (armhf, i386).
ensure_foreign_arch() {
  if ! dpkg --print-foreign-architectures | grep -qx "$1"; then
    dpkg --add-architecture "$1"
    _tr_apt_updated=0
  fi
}

# Servers the tests run as real peers (vsftpd, nginx, ...) and kernels for
# virtual machines: unpacked from Debian's packages into $TR_PEERS/PKG, never
# installed, so that no service of the machine is started or enabled and no
# file of the machine's changes. The libraries they need are installed with
# ensure_packages.
TR_PEERS=${TR_PEERS:-$TR_BUILD/peers}

# ensure_unpacked PKG...: each PKG's files under $TR_PEERS/PKG, fetched with
# apt-get download (the version apt would install) the first time.
ensure_unpacked() {
  local p deb
  for p in "$@"; do
    [ -e "$TR_PEERS/$p/.unpacked" ] && continue
    mkdir -p "$TR_PEERS/.debs"
    rm -f "$TR_PEERS/.debs/${p}_"*.deb
    if ! (cd "$TR_PEERS/.debs" && apt-get download -qq "$p" 2>/dev/null); then
      _tr_apt_update
      (cd "$TR_PEERS/.debs" && apt-get download -qq "$p")
    fi
    deb=$(ls "$TR_PEERS/.debs/${p}_"*.deb | head -n 1)
    rm -rf "$TR_PEERS/$p"
    dpkg-deb -x "$deb" "$TR_PEERS/$p"
    touch "$TR_PEERS/$p/.unpacked"
  done
}

# configure_and_build DIR [CMAKE ARGS...]
configure_and_build() {
  local dir=$1; shift
  cmake -S "$TR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DTASKROVER_PEERS_DIR=$TR_PEERS" "$@" >/dev/null
  cmake --build "$dir" -j "$TR_JOBS"
}
