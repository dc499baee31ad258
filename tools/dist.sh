#!/usr/bin/env bash
# Makes the MS-DOS package OUT/TARVIK<major><minor>.ZIP, for a BBS file area, and beside it the
# folder OUT/TARVIK with the same files: TARVIK.COM, the sysop's guide TARVIK.DOC, a sample notice
# text TARVIK.MSG, the file list's description FILE_ID.DIZ, the release history WHATSNEW.TXT, a
# sample node batch file NODE.BAT with its program NODELOG.COM (taken from the DOS build tree that
# holds TARVIK.COM.elf) and LICENSE.TXT, the texts turned into DOS text (CR LF).
# TARVIK.DOC gets the table of this TARVIK.COM's fatal places, made from the ELF file it was cut
# from (tools/fatal_places.py), which fails when a check has no words for the sysop.
# Usage: tools/dist.sh TARVIK.COM TARVIK.COM.elf OUT
#
# The release is the newest entry of docs/dos/WHATSNEW.TXT ("1.0  12-22-2026"). Every file is
# dated that day, its time the version (01:00 for 1.0) as BBS releases have long been, and the
# archive holds nothing else that varies, so the same sources give the same bytes.
set -euo pipefail
usage="usage: $0 TARVIK.COM TARVIK.COM.elf OUT"
com=${1:?$usage}
elf=${2:?$usage}
dist=${3:?$usage}
here=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$com" ] || { echo "$com: not built (make com)" >&2; exit 1; }
[ -f "$elf" ] || { echo "$elf: not built (make com)" >&2; exit 1; }
nodelog=$(dirname "$elf")/NODELOG.COM
[ -f "$nodelog" ] || { echo "$nodelog: not built (make com)" >&2; exit 1; }

release=$(sed -nE 's/^([0-9]+)\.([0-9])  ([0-9]{2})-([0-9]{2})-([0-9]{4})$/\1 \2 \5-\3-\4/p' \
  "$here/docs/dos/WHATSNEW.TXT" | head -n 1)
[ -n "$release" ] || { echo "docs/dos/WHATSNEW.TXT: no release line such as '1.0  12-22-2026'" >&2
                       exit 1; }
read -r major minor day <<< "$release"
stamp=$(printf '%s %02d:%02d' "$day" "$major" "$minor")
zip_name=TARVIK$major$minor.ZIP

# The order of the archive: the description first, as file lists read it.
members=(FILE_ID.DIZ TARVIK.COM TARVIK.DOC TARVIK.MSG NODE.BAT NODELOG.COM WHATSNEW.TXT
         LICENSE.TXT)
out=$dist/TARVIK
rm -rf "$out"
mkdir -p "$out"
cp "$com" "$out/TARVIK.COM"
cp "$nodelog" "$out/NODELOG.COM"
"$here/tools/fatal_places.py" --elf "$elf" --com "$com" --release "TARVIK $major.$minor" \
  --doc "$here/docs/dos/TARVIK.DOC" > "$out/TARVIK.DOC"
sed -i 's/$/\r/' "$out/TARVIK.DOC"
for text in TARVIK.MSG FILE_ID.DIZ WHATSNEW.TXT NODE.BAT; do
  sed 's/$/\r/' "$here/docs/dos/$text" > "$out/$text"
done
sed 's/$/\r/' "$here/LICENSE" > "$out/LICENSE.TXT"

# Dates in UTC whatever the machine's zone: zip stores local time, and -X leaves out the extra
# field that would hold the Unix time. -k stores only the DOS attributes, marked made on DOS.
chmod 0644 "${members[@]/#/$out/}"
TZ=UTC touch -d "$stamp" "${members[@]/#/$out/}"
rm -f "$dist/$zip_name"
(cd "$out" && TZ=UTC zip -q -X -k -9 "../$zip_name.part" "${members[@]}")
mv "$dist/$zip_name.part" "$dist/$zip_name"
echo "$dist/$zip_name: ${members[*]}"
