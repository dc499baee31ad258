#!/usr/bin/env bash
# The README's two commands on a fresh machine. Makes a minimal Debian root of this machine's own
# release with mmdebstrap, from this machine's apt sources, puts a clone of HEAD (the committed
# state) in it, and runs `make demo`, then plain `make`, then `make test`, there in a chroot, as a
# new user would after `git clone`. Then the Debian packages that `make test` built, tarvik and
# tarvik-dbgsym, are installed with dpkg -i; `tarvik --version`, the shipped demo and
# tools/where on a fatal stop's place are run against the installed program, and dpkg -r removes
# both, which must leave the root's files as they were before the install. Last, a second root
# as Debian's build daemons have it (build-essential and nothing more) gets a clone, the
# Build-Depends of its debian/control (apt-get build-dep) and nothing else, and `make NODEPS=1
# deb` must build the package there. Prints each command's result and time, keeps their output
# in LOGS, and exits non-zero when one fails. Needs root; not part of `make test` (it downloads
# and installs the whole test set, then builds and runs everything).
# Usage: tools/fresh-check.sh   (ROOT=DIR builds the root there, the build daemon's in
#                                DIR.build-deps; KEEP=1 keeps them afterwards; LOGS=DIR keeps the
#                                output there)
# The MS-DOS and FreeDOS runs boot the system files that the clone itself holds
# (tests/dos/systems), as on any machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "$0: needs root (mmdebstrap, chroot, mount)" >&2; exit 1; }
command -v mmdebstrap > /dev/null || { echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2
                                        exit 1; }
. /etc/os-release
release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || sources=/etc/apt/sources.list

root=${ROOT:-$(mktemp -d "${TMPDIR:-/tmp}/tarvik-fresh-XXXXXX")}
root=$(realpath "$root")
build_root=$root.build-deps
logs=${LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/tarvik-fresh-logs-XXXXXX")}
mkdir -p "$logs"

# Whatever is mounted below a root, deepest first, with what a test may have left there; a root
# is removed only when nothing is mounted in it any more, and never across a mount.
mounts_below() {
  findmnt -rn -o TARGET | awk -v root="$1/" 'index($0, root) == 1' | sort -r
}
cleanup() {
  local point dir
  for dir in "$root" "$build_root"; do
    for point in $(mounts_below "$dir"); do
      umount "$point" 2> /dev/null || umount -l "$point" || true
    done
    if [ -n "$(mounts_below "$dir")" ]; then
      echo "still mounted below $dir, so it stays:" $(mounts_below "$dir") >&2
    elif [ "${KEEP:-}" != 1 ]; then
      rm -rf --one-file-system "$dir"
    fi
  done
}
trap cleanup EXIT

results=()
failed=0
# step NAME COMMAND...: runs the command with its output in LOGS/NAME.log, and notes its result.
step() {
  local name=$1 start status=0
  shift
  echo "== $name ($logs/$name.log)"
  start=$(date +%s)
  "$@" > "$logs/$name.log" 2>&1 || status=$?
  local took=$(($(date +%s) - start))
  local line
  line=$(printf '%-14s %-12s %3dm%02ds' "$name" \
    "$([ $status = 0 ] && echo passed || echo "failed ($status)")" $((took / 60)) $((took % 60)))
  echo "$line"
  results+=("$line")
  if [ $status != 0 ]; then
    failed=1
    tail -n 40 "$logs/$name.log"
  fi
  return $status
}

# As a user would run it: a login's environment, not this shell's. in_root_of DIR COMMAND runs
# it in the root DIR, in_root in the first one.
in_root_of() {
  chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/tarvik && $2"
}
in_root() {
  in_root_of "$root" "$1"
}
# What the tests need of a machine: /proc, the devices (/dev/full, /dev/shm, ptys), a /tmp of
# its own; mounting a tmpfs and chattr work for root in the chroot as outside.
mount_machine() {
  mount -t proc proc "$1/proc"
  mount -t sysfs sysfs "$1/sys"
  mount --rbind /dev "$1/dev"
  mount --make-rslave "$1/dev"
  mount -t tmpfs tmpfs "$1/tmp"
}

# A minimal root and the two tools the README takes for granted: git has made the clone (here,
# from outside) and make runs the commands. Everything else the commands install themselves.
step bootstrap mmdebstrap --variant=minbase --include=make "$release" "$root" "$sources"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
step clone git clone -q --no-hardlinks "$here" "$root/root/tarvik"
commit=$(git -C "$root/root/tarvik" log -1 --format='%h')
echo "   $(git -C "$root/root/tarvik" log -1 --format='%h %s')"

mount_machine "$root"

step make-demo in_root "make demo" || true
step make in_root "make" || true
step make-test in_root "make test" || true

# The names of the root's files outside the checkout and the scratch places.
root_files() {
  (cd "$root" && find . -xdev \( -path ./root/tarvik -o -path ./tmp -o -path ./proc \
     -o -path ./sys -o -path ./dev -o -path ./var/cache -o -path ./var/log \) -prune \
     -o -print | LC_ALL=C sort) > "$1"
}
package_round() {
  in_root 'make NODEPS=1 deb' || return 1
  root_files "$logs/files-before"
  in_root 'dpkg -i build/tarvik_*.deb build/tarvik-dbgsym_*.deb' || return 1
  in_root 'test "$(command -v tarvik)" = /usr/bin/tarvik &&
           tarvik --version | grep -qx "tarvik $(dpkg-query -W -f="\${Version}" tarvik)"' \
    || { echo "the installed tarvik does not answer with its package's version"; return 1; }
  in_root 'bash /usr/share/doc/tarvik/examples/demo.sh /usr/bin/tarvik /tmp/demo-installed \
             > /tmp/demo-installed.log' \
    || { echo "the shipped demo board failed with the installed tarvik"; return 1; }
  cat "$root/tmp/demo-installed.log"
  grep -q 'Special Message "User57.BBS" created by Tarvik V' "$root/tmp/demo-installed.log" \
    || { echo "the shipped demo board got no notice from the installed tarvik"; return 1; }
  # A run without DOOR.SYS stops in the drop file's reader; tarvik-dbgsym names the place.
  in_root 'mkdir -p /tmp/no-door && cd /tmp/no-door && { tarvik 2> /dev/null || true; } \
             > /tmp/fatal.txt; cd /root/tarvik && tools/where "$(cat /tmp/fatal.txt)" \
             --elf /usr/bin/tarvik' | tee "$logs/where.txt"
  grep -q '^ReadDropFile src/dropfile/' "$logs/where.txt" \
    || { echo "tools/where --elf /usr/bin/tarvik named no place in the drop file's reader"; return 1; }
  in_root 'dpkg -r tarvik-dbgsym tarvik' || return 1
  root_files "$logs/files-after"
  diff "$logs/files-before" "$logs/files-after" || { echo "dpkg -r left the root changed"; return 1; }
}
step package package_round || true

# The package from nothing but build-essential and its Build-Depends, as a build daemon has it.
build_deps_round() {
  mmdebstrap --variant=buildd "$release" "$build_root" "$sources" || return 1
  cp -L /etc/resolv.conf "$build_root/etc/resolv.conf"
  git clone -q --no-hardlinks "$here" "$build_root/root/tarvik" || return 1
  mount_machine "$build_root"
  # mmdebstrap leaves the root without package lists.
  in_root_of "$build_root" 'apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./' || return 1
  in_root_of "$build_root" 'dpkg-checkbuilddeps && time make NODEPS=1 deb' || return 1
  in_root_of "$build_root" 'ls -l build/*.deb'
}
step build-deps build_deps_round || true

echo
echo "fresh $release root, $commit:"
printf '  %s\n' "${results[@]}"
exit $failed
