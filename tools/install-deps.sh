#!/usr/bin/env bash
# Installs with apt-get whatever the build and the tests need and this machine lacks, and any
# further packages named on the command line.
set -euo pipefail
# g++-multilib: the 32-bit headers that g++ -m16 needs for TARVIK.COM; dosbox runs it in the tests.
# clang and libclang-rt-14-dev: the fuzz targets and libFuzzer; e2fsprogs: chattr for real faults.
# musl-tools: the small static C library that tarvik links against; groff-base: the manual page.
needed=(cmake make g++ g++-multilib libgtest-dev python3 clang-format dosbox groff-base
        clang libclang-rt-14-dev e2fsprogs musl-tools "$@")
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
