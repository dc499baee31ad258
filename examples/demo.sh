#!/usr/bin/env bash
# Runs tarvik on a copy of the sample board: node 3's caller dropped carrier, so the run writes
# their special message file and notes it in node 3's activity log. FOLDER becomes drive C: and
# holds the copy, BBS, afterwards, for a look at what the run wrote; an earlier copy there is
# replaced.
# Usage: examples/demo.sh BINARY FOLDER
set -euo pipefail
binary=$(realpath "${1:?usage: $0 BINARY FOLDER}")
here=$(dirname "$(realpath "$0")")
mkdir -p "${2:?usage: $0 BINARY FOLDER}"
drive=$(realpath "$2")

rm -rf "$drive/BBS"
cp -r "$here/BBS" "$drive/BBS"
echo "C: is $drive; running $binary in C:\\BBS\\NODE3 with PATH=C:\\BBS"
status=0
(cd "$drive/BBS/NODE3" && TARVIK_DRIVE_C="$drive" PATH='C:\BBS' "$binary") || status=$?
echo "exit status $status"

shopt -s nocaseglob
for notice in "$drive"/BBS/DISP/user*.bbs; do
  [ -e "$notice" ] || continue
  echo "--- ${notice#"$drive"/} ---"
  tr -d '\r' < "$notice"
done
echo "--- last lines of BBS/ACTIVITY.003 ---"
tail -n 3 "$drive/BBS/ACTIVITY.003" | tr -d '\r'
echo "The board is in $drive/BBS."
exit $status
