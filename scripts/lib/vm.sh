# SPDX-License-Identifier: MIT
# A small virtual machine for tests that need a piece of the kernel this
# machine may lack (the CIFS client): Debian's own kernel, unpacked from its
# package and never installed, booted by qemu-system-x86_64 with this
# machine's root shared read-only over 9p, tmpfs where the guest writes and
# no network card. vm_run runs one command in it and gives back the
# command's output and exit status. Sourced after common.sh.

TR_VM_DIR=${TR_VM_DIR:-$TR_BUILD/vm}
# What the machine needs to build and boot the guest.
TR_VM_PACKAGES=(qemu-system-x86 busybox-static kmod cpio xz-utils)
# Exit statuses of vm_run besides the command's own.
TR_VM_UNAVAILABLE=77 # qemu cannot run here: a skip
TR_VM_NO_BOOT=125    # the guest never started the command
TR_VM_TIMED_OUT=124  # the command did not end in time
# Bounds: from qemu's start to the guest's init, and for the command.
TR_VM_BOOT_SECONDS=${TR_VM_BOOT_SECONDS:-60}
TR_VM_RUN_SECONDS=${TR_VM_RUN_SECONDS:-600}

# Modules the guest's init loads, with their dependencies: the 9p transport
# and file system for the shared root, the character set of the SMB test's
# mounts, the CIFS client, and dummy for an address that is not loopback
# (nmbd serves no name on loopback alone). The crypto modules go in as well,
# for the kernel to load on demand (CIFS asks for its algorithms by name).
TR_VM_MODULES=(virtio_pci 9pnet_virtio 9p nls_utf8 cifs dummy)
TR_VM_MODULE_FOLDERS=(kernel/crypto kernel/arch/x86/crypto kernel/lib/crypto)

# vm_unavailable: prints why no guest can run here and succeeds, or fails
# when one can.
vm_unavailable() {
  if [ "$(uname -m)" != x86_64 ]; then
    echo "the guest shares this machine's root, so it needs an x86-64 machine (this is $(uname -m))"
  elif ! command -v qemu-system-x86_64 >/dev/null; then
    echo "qemu-system-x86_64 is not installed"
  elif ! qemu-system-x86_64 -version >/dev/null 2>&1; then
    echo "qemu-system-x86_64 does not start"
  elif [ ! -e /dev/kvm ] && ! qemu-system-x86_64 -accel help 2>/dev/null | grep -qx tcg; then
    echo "qemu-system-x86_64 has neither KVM nor TCG here"
  elif [ "$(id -u)" != 0 ]; then
    echo "the guest shares the machine's root with root's rights, so it needs root"
  else
    return 1
  fi
}

# vm_accel: the qemu options for the processor. KVM only where the processor
# offers hardware virtualisation itself: a /dev/kvm without vmx or svm (a
# paravirtual one, kvm_pvm) opens, and then a stock kernel never finishes
# booting. TR_VM_ACCEL=tcg or kvm chooses.
vm_accel() {
  local accel=${TR_VM_ACCEL:-}
  if [ -z "$accel" ]; then
    accel=tcg
    if grep -qwE 'vmx|svm' /proc/cpuinfo && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then accel=kvm; fi
  fi
  case $accel in
    kvm) echo "-accel kvm -cpu host" ;;
    *) echo "-accel tcg -cpu max" ;;
  esac
}

# vm_kernel_package: the kernel package that linux-image-amd64 depends on.
vm_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# vm_prepare: the kernel unpacked, its uncompressed image and the initramfs
# under $TR_VM_DIR (made again only when the kernel or the init changes).
# Sets TR_VM_KERNEL and TR_VM_INITRAMFS.
vm_prepare() {
  local pkg kver root image start
  pkg=$(vm_kernel_package)
  if [ -z "$pkg" ]; then
    _tr_apt_update
    pkg=$(vm_kernel_package)
  fi
  [ -n "$pkg" ] || { echo "vm: apt knows no linux-image-amd64" >&2; return 1; }
  ensure_unpacked "$pkg"
  root="$TR_PEERS/$pkg"
  kver=${pkg#linux-image-}
  image="$TR_VM_DIR/$kver"
  TR_VM_KERNEL="$image/vmlinux"
  TR_VM_INITRAMFS="$image/initramfs.cpio"
  if [ -s "$TR_VM_KERNEL" ] && [ "$TR_VM_INITRAMFS" -nt "$TR_ROOT/scripts/lib/vm-init" ] &&
    [ "$TR_VM_INITRAMFS" -nt "$TR_ROOT/scripts/lib/vm.sh" ]; then
    return 0
  fi
  start=$SECONDS
  rm -rf "$image"
  mkdir -p "$image"
  _vm_uncompressed_kernel "$root/boot/vmlinuz-$kver" "$TR_VM_KERNEL"
  _vm_initramfs "$root" "$kver" "$image/initramfs" "$TR_VM_INITRAMFS"
  echo "vm: kernel $kver and initramfs made in $((SECONDS - start)) s"
}

# The kernel without its decompressor: the XZ stream inside the bzImage.
# qemu boots it through its PVH entry, about 3 s sooner under TCG than the
# bzImage, which decompresses itself instruction by instruction.
_vm_uncompressed_kernel() {
  local bzimage=$1 out=$2 offset
  offset=$(LC_ALL=C grep -obUaP '\xfd\x37\x7a\x58\x5a\x00' "$bzimage" | awk -F: 'NR == 1 { print $1 }')
  [ -n "$offset" ] || { echo "vm: no XZ stream in $bzimage" >&2; return 1; }
  # xz stops at the stream's end, before the rest of the file is read.
  { tail -c +"$((offset + 1))" "$bzimage" || true; } | xz -dc --single-stream >"$out.part"
  [ "$(head -c 4 "$out.part" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] ||
    { echo "vm: $bzimage holds no ELF kernel" >&2; return 1; }
  mv "$out.part" "$out"
}

# The initramfs: static busybox, the init, and the modules with a
# modules.dep of their own, so that the kernel's requests for modules are
# served from here while the guest runs in the shared root.
_vm_initramfs() {
  local root=$1 kver=$2 tree=$3 out=$4 mod file folder
  local modules="lib/modules/$kver"
  # The package ships no modules.dep.
  [ -e "$root/$modules/modules.dep" ] || depmod -b "$root" "$kver"
  mkdir -p "$tree"/{bin,dev,proc,sys,job,newroot,keep,"$modules"}
  cp /bin/busybox "$tree/bin/busybox"
  ln -s busybox "$tree/bin/sh"
  cp "$TR_ROOT/scripts/lib/vm-init" "$tree/init"
  chmod 755 "$tree/init"
  for mod in "${TR_VM_MODULES[@]}"; do
    modprobe -d "$root" -S "$kver" --show-depends "$mod" | awk '$1 == "insmod" { print $2 }'
  done | sort -u | while read -r file; do
    mkdir -p "$tree/$(dirname "${file#"$root"/}")"
    cp "$file" "$tree/${file#"$root"/}"
  done
  for folder in "${TR_VM_MODULE_FOLDERS[@]}"; do
    [ -d "$root/$modules/$folder" ] || continue
    mkdir -p "$tree/$modules/$(dirname "$folder")"
    cp -r "$root/$modules/$folder" "$tree/$modules/$folder"
  done
  cp "$root/$modules"/modules.{builtin,builtin.modinfo,order} "$tree/$modules/"
  depmod -b "$tree" "$kver"
  (cd "$tree" && find . -print0 | LC_ALL=C sort -z | cpio -o -H newc -0 --quiet) >"$out"
}

# vm_run [--keep DIR]... [--] COMMAND [ARG...]: runs COMMAND in the guest, in
# the current folder, as root, with a plain environment (PATH, HOME, LANG);
# prints its standard output and error once it has ended and returns its exit
# status, or TR_VM_UNAVAILABLE, TR_VM_NO_BOOT or TR_VM_TIMED_OUT. The guest
# mounts tmpfs over /tmp, /run, /mnt, /root and Samba's state folders; a
# folder under one of them (a checkout or build in /tmp, say) stays visible
# where it is given with --keep (the current folder, TR_ROOT and TR_BUILD
# always are). Call vm_prepare first.
vm_run() {
  local keep=("$PWD" "$TR_ROOT" "$TR_BUILD") why job qemu start status
  while [ $# -gt 0 ]; do
    case $1 in
      --keep) keep+=("$(realpath "$2")"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || { echo "vm_run: no command" >&2; return 2; }
  if why=$(vm_unavailable); then
    echo "vm: skipped: $why" >&2
    return "$TR_VM_UNAVAILABLE"
  fi
  # The job folder: the command goes in, its output and status come out.
  mkdir -p "$TR_VM_DIR"
  job=$(mktemp -d "$TR_VM_DIR/job.XXXXXX")
  printf '%s\n' "${keep[@]}" >"$job/keep"
  {
    echo '#!/bin/bash'
    printf 'cd %q || exit\n' "$PWD"
    printf 'exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    printf ' HOME=/root LANG=C.UTF-8'
    printf ' %q' "$@"
    echo
  } >"$job/job.sh"

  start=$SECONDS
  # shellcheck disable=SC2046 # the accelerator's options are words
  qemu-system-x86_64 -nodefaults -machine pc $(vm_accel) -smp 2 -m 1024 \
    -kernel "$TR_VM_KERNEL" -initrd "$TR_VM_INITRAMFS" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$job,mount_tag=job,security_model=none" \
    -display none -monitor none -serial "file:$job/console" -nic none -no-reboot \
    </dev/null >"$job/qemu.log" 2>&1 &
  qemu=$!
  status=$(_vm_wait "$qemu" "$job")
  _vm_stop "$qemu"
  case $status in
    no-boot)
      echo "vm: the guest did not start within ${TR_VM_BOOT_SECONDS} s (or qemu stopped); its console:" >&2
      _vm_show_console "$job"
      status=$TR_VM_NO_BOOT
      ;;
    timeout)
      [ -f "$job/output" ] && cat "$job/output"
      echo "vm: the command did not end within ${TR_VM_RUN_SECONDS} s; the guest was stopped" >&2
      _vm_show_console "$job"
      status=$TR_VM_TIMED_OUT
      ;;
    lost)
      [ -f "$job/output" ] && cat "$job/output"
      echo "vm: the guest stopped before the command reported its status; its console:" >&2
      _vm_show_console "$job"
      status=$TR_VM_NO_BOOT
      ;;
    *)
      cat "$job/output"
      echo "vm: guest ran for $((SECONDS - start)) s, exit status $status" >&2
      ;;
  esac
  [ -n "${TR_VM_KEEP_JOB:-}" ] || rm -rf "$job"
  return "$status"
}

# _vm_wait QEMU_PID JOB: prints the command's exit status, or no-boot,
# timeout or lost. Polls, so that neither a guest that never boots nor one
# that halts without powering off holds the caller.
_vm_wait() {
  local qemu=$1 job=$2 waited=0 booted=0 limit grace
  limit=$((TR_VM_BOOT_SECONDS * 5))
  while :; do
    if [ -s "$job/status" ]; then
      # The guest powers off at once; one that halts instead is stopped.
      grace=0
      while kill -0 "$qemu" 2>/dev/null && [ $grace -lt 25 ]; do
        sleep 0.2
        grace=$((grace + 1))
      done
      tr -dc 0-9 <"$job/status"
      return
    fi
    if ! kill -0 "$qemu" 2>/dev/null; then
      [ $booted = 1 ] && echo lost || echo no-boot
      return
    fi
    if [ $booted = 0 ] && [ -e "$job/booted" ]; then
      booted=1
      waited=0
      limit=$((TR_VM_RUN_SECONDS * 5))
    fi
    if [ $waited -ge $limit ]; then
      [ $booted = 1 ] && echo timeout || echo no-boot
      return
    fi
    sleep 0.2
    waited=$((waited + 1))
  done
}

# _vm_stop QEMU_PID: ends qemu (a paused one too) and reaps it.
_vm_stop() {
  local tries=0
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    while kill -0 "$1" 2>/dev/null && [ $tries -lt 25 ]; do
      sleep 0.2
      tries=$((tries + 1))
    done
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}

_vm_show_console() {
  tail -n 40 "$1/console" 2>/dev/null | sed 's/^/  console: /' >&2
  sed 's/^/  qemu: /' "$1/qemu.log" >&2
}
