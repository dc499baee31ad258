#!/usr/bin/env bash
# Makes the MS-DOS distribution folder OUT/TARVIK: TARVIK.COM, the sysop's guide TARVIK.DOC and a
# sample notice text TARVIK.MSG, the texts turned into DOS text (CR LF line ends).
# Usage: tools/dist.sh TARVIK.COM OUT
set -euo pipefail
com=${1:?usage: $0 TARVIK.COM OUT}
out="${2:?usage: $0 TARVIK.COM OUT}/TARVIK"
here=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$com" ] || { echo "$com: not built (make dos)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
cp "$com" "$out/TARVIK.COM"
for text in TARVIK.DOC TARVIK.MSG; do
  sed 's/$/\r/' "$here/docs/dos/$text" > "$out/$text"
done
echo "$out: $(cd "$out" && echo *)"
