#!/usr/bin/env bash
# Installs with apt-get the packages of the named groups that this machine lacks, and any further
# packages named on the command line. Without a group it installs the test set.
# Usage: tools/install-deps.sh [GROUP...] [PACKAGE...]   (tools/install-deps.sh --list shows them)
set -euo pipefail

# musl-tools: the small static C library that tarvik links against.
# g++-multilib: the 32-bit headers that g++ -m16 needs for TARVIK.COM; zip packs it for the BBS.
# For the tests: dosbox and qemu-system-x86 with mtools run TARVIK.COM under DOS; clang and
# libclang-rt-14-dev the fuzz targets and libFuzzer; e2fsprogs chattr for real faults;
# groff-base checks the manual page. build-essential, dpkg-dev and debhelper build the Debian
# package (dpkg-buildpackage, with the Build-Depends of debian/control), lintian checks it.
# build: what plain `make` needs for both hosts with their tests.
declare -A groups=(
  [build]="cmake make g++ g++-multilib musl-tools libgtest-dev python3"
  [demo]="cmake make g++ musl-tools"
  [install]="cmake make g++ musl-tools"
  [dist]="cmake make g++ g++-multilib zip"
  [deb]="make build-essential dpkg-dev debhelper cmake g++-multilib libgtest-dev python3 zip"
  [fuzz]="cmake make g++ clang libclang-rt-14-dev"
  [test]="cmake make g++ g++-multilib libgtest-dev python3 clang-format dosbox groff-base
          clang libclang-rt-14-dev e2fsprogs musl-tools zip qemu-system-x86 mtools
          build-essential dpkg-dev debhelper lintian strace"
)

if [ "${1:-}" = --list ]; then
  for group in build demo install dist deb fuzz test; do
    echo "$group:" ${groups[$group]}
  done
  exit 0
fi

needed=()
named_group=no
for word in "$@"; do
  if [ -n "${groups[$word]+set}" ]; then
    read -ra packages <<< "${groups[$word]//$'\n'/ }"
    needed+=("${packages[@]}")
    named_group=yes
  else
    needed+=("$word")
  fi
done
if [ $named_group = no ]; then
  read -ra packages <<< "${groups[test]//$'\n'/ }"
  needed+=("${packages[@]}")
fi

missing=()
for package in "${needed[@]}"; do
  # Only a package whose files are on the machine counts: one removed but for its
  # configuration files is known to dpkg all the same.
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [ "$status" != installed ] && [[ " ${missing[*]} " != *" $package "* ]]; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

# Only what the build and the tests use: no Recommends (QEMU's GUI, GTK, GStreamer ...). apt-get's
# own output goes to the log; each step prints one line here, and a failure the log's last lines.
log=${DEPS_LOG:-$PWD/build/logs/install-deps.log}
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
step=$(dirname "$0")/step.sh
"$step" "apt-get update" "$(dirname "$log")/apt-update.log" $sudo apt-get update
"$step" "apt-get install (log $log): ${missing[*]}" "$log" \
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o Dpkg::Use-Pty=0 "${missing[@]}"
