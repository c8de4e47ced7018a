# SPDX-License-Identifier: MIT
# Installing packages that bring services (samba's smbd and nmbd) without
# letting those run on the machine: the tests start such servers
# themselves, inside their sandboxes or a virtual machine. Sourced after
# common.sh.

# ensure_packages_without_services PKG...: ensure_packages, with every
# service start refused while the packages install. Where no policy-rc.d
# exists, one that refuses (exit 101) stands for the installation and goes
# afterwards; an existing one is left as it is. On a machine that systemd
# runs, the units of the packages installed are disabled afterwards (and
# stopped, should one have started), since the package scripts enable them
# whatever policy-rc.d says.
ensure_packages_without_services() {
  local missing=() p policy=/usr/sbin/policy-rc.d made=0 status=0 units
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# For one installation by taskrover'"'"'s scripts: no service starts.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made=1
  fi
  ensure_packages "${missing[@]}" || status=$?
  if [ $made = 1 ]; then rm -f "$policy"; fi
  [ $status = 0 ] || return $status
  if [ -d /run/systemd/system ]; then
    for p in "${missing[@]}"; do
      units=$(dpkg-query -L "$p" | sed -n 's|^\(/usr\)\{0,1\}/lib/systemd/system/\([^/]*\.\(service\|socket\)\)$|\2|p')
      # shellcheck disable=SC2086 # one word per unit
      [ -z "$units" ] || systemctl disable --now $units || true
    done
  fi
}
