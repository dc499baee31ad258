#!/usr/bin/env bash
# The README's two commands on a fresh machine. Makes a minimal Debian root of this machine's own
# release with mmdebstrap, from this machine's apt sources, puts a clone of HEAD (the committed
# state) in it, and runs `make demo`, then plain `make`, then `make test`, there in a chroot, as a
# new user would after `git clone`. Then the Debian package that `make test` built is installed
# with dpkg -i, `tarvik --version` and the demo board are run against the installed program, and
# dpkg -r removes it, which must leave the root's files as they were before the install. Prints
# each command's result and time, keeps their output in LOGS, and exits non-zero when one fails. Needs root; not part of `make test` (it downloads and installs
# the whole test set, then builds and runs everything).
# Usage: tools/fresh-check.sh   (ROOT=DIR builds the root there; KEEP=1 keeps it afterwards;
#                                LOGS=DIR keeps the output there)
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
logs=${LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/tarvik-fresh-logs-XXXXXX")}
mkdir -p "$logs"

# Whatever is mounted below the root, deepest first, with what a test may have left there; the
# root is removed only when nothing is mounted in it any more, and never across a mount.
mounts_below_root() {
  findmnt -rn -o TARGET | awk -v root="$root/" 'index($0, root) == 1' | sort -r
}
cleanup() {
  local point
  for point in $(mounts_below_root); do
    umount "$point" 2> /dev/null || umount -l "$point" || true
  done
  if [ -n "$(mounts_below_root)" ]; then
    echo "still mounted below $root, so it stays:" $(mounts_below_root) >&2
  elif [ "${KEEP:-}" != 1 ]; then
    rm -rf --one-file-system "$root"
  fi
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

# As a user would run it: a login's environment, not this shell's.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/tarvik && $1"
}

# A minimal root and the two tools the README takes for granted: git has made the clone (here,
# from outside) and make runs the commands. Everything else the commands install themselves.
step bootstrap mmdebstrap --variant=minbase --include=make "$release" "$root" "$sources"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
step clone git clone -q --no-hardlinks "$here" "$root/root/tarvik"
commit=$(git -C "$root/root/tarvik" log -1 --format='%h')
echo "   $(git -C "$root/root/tarvik" log -1 --format='%h %s')"

# What the tests need of a machine: /proc, the devices (/dev/full, /dev/shm, ptys), a /tmp of
# its own; mounting a tmpfs and chattr work for root in the chroot as outside.
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"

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
  in_root 'dpkg -i build/tarvik_1.1-1_amd64.deb' || return 1
  in_root 'test "$(command -v tarvik)" = /usr/bin/tarvik && tarvik --version | grep -qx "tarvik 1.1"' \
    || { echo "the installed tarvik does not answer 'tarvik 1.1'"; return 1; }
  in_root 'examples/demo.sh /usr/bin/tarvik /tmp/demo-installed > /tmp/demo-installed.log' \
    || { echo "the demo board failed with the installed tarvik"; return 1; }
  cat "$root/tmp/demo-installed.log"
  grep -q 'Special Message "User57.BBS" created by Tarvik V1.0' "$root/tmp/demo-installed.log" \
    || { echo "the demo board got no notice from the installed tarvik"; return 1; }
  in_root 'dpkg -r tarvik' || return 1
  root_files "$logs/files-after"
  diff "$logs/files-before" "$logs/files-after" || { echo "dpkg -r left the root changed"; return 1; }
}
step package package_round || true

echo
echo "fresh $release root, $commit:"
printf '  %s\n' "${results[@]}"
exit $failed
