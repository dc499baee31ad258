#!/usr/bin/env bash
# Builds the Debian package OUT/tarvik_<version>-1_<arch>.deb as Debian builds programs: in a
# build tree of its own (TREE), linked dynamically, with the flags dpkg-buildflags gives
# (hardening=+all: PIE, RELRO, bind now) and -Wl,--as-needed, stripped, and with the Depends that
# dpkg-shlibdeps finds. The package is staged under TREE/debian, whose control file comes from
# packaging/debian. TREE/tarvik keeps its symbols for tools/where (--elf TREE/tarvik).
# Usage: tools/deb.sh TREE OUT
#
# The version and date are the newest release of docs/dos/WHATSNEW.TXT, as for the DOS package:
# the changelog's date and every file's time are that day's, so the same sources give the same
# package.
set -euo pipefail
tree=${1:?usage: $0 TREE OUT}
out=${2:?usage: $0 TREE OUT}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$tree" "$out"
tree=$(realpath "$tree")
out=$(realpath "$out")

release=$(sed -nE 's/^([0-9]+\.[0-9]+)  ([0-9]{2})-([0-9]{2})-([0-9]{4})$/\1 \4-\2-\3/p' \
  "$here/docs/dos/WHATSNEW.TXT" | head -n 1)
[ -n "$release" ] || { echo "docs/dos/WHATSNEW.TXT: no release line such as '1.0  12-22-2026'" >&2
                       exit 1; }
read -r upstream day <<< "$release"
version=$upstream-1
export SOURCE_DATE_EPOCH=$(date -u -d "$day 01:00" +%s)
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^Maintainer: //p' "$here/packaging/debian/control")

# The program. CMake reads no CPPFLAGS, so they go in front of the compiler's flags; the build
# type None adds nothing of CMake's own to them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=None -DTARVIK_TESTS=OFF -DTARVIK_STATIC=OFF \
  -DTARVIK_MUSL=OFF "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags -Wl,--as-needed" > /dev/null
cmake --build "$tree" -j "${JOBS:-$(nproc)}" --target tarvik > /dev/null

# The package's tree, from nothing each time.
debian=$tree/debian
root=$debian/tarvik
rm -rf "$debian"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/tarvik" \
  "$root/usr/share/lintian/overrides"
cp "$here/packaging/debian/control" "$debian/control"
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  -o "$root/usr/bin/tarvik" "$tree/tarvik"
gzip -9n < "$here/docs/tarvik.1" > "$root/usr/share/man/man1/tarvik.1.gz"
cp "$here/README.md" "$root/usr/share/doc/tarvik/README.md"
cp "$here/packaging/debian/lintian-overrides" "$root/usr/share/lintian/overrides/tarvik"

cat > "$debian/changelog" << CHANGES
tarvik ($version) unstable; urgency=medium

  * New release 1.1. Drive C: is no longer the host's root by default: with
    TARVIK_DRIVE_C unset or empty there is no drive C: (TARVIK_DRIVE_C=/
    keeps the old behaviour), and a relative drive directory is taken from
    the directory the run starts in.
  * Closed standard descriptors are opened on /dev/null first; a broken pipe
    drops the line and a write past the file-size limit is a full disk.
  * Names in capitals are found without reading their whole directory.

 -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")

tarvik (1.0-1) unstable; urgency=medium

  * First release.

 -- $maintainer  Tue, 22 Dec 2026 01:00:00 +0000
CHANGES
gzip -9n < "$debian/changelog" > "$root/usr/share/doc/tarvik/changelog.Debian.gz"

# The licence in the machine-readable form: its text, from the line after the copyright
# notice, indented by one blank, an empty line as " .".
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: tarvik"
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$here/LICENSE")"
  echo "License: Expat"
  sed -n '/^Copyright (c)/,$p' "$here/LICENSE" | tail -n +2 | sed '1{/^$/d}' \
    | sed -e 's/^$/./' -e 's/^/ /'
} > "$root/usr/share/doc/tarvik/copyright"

# Depends from the libraries the program is linked against, then the control file.
(cd "$tree" && dpkg-shlibdeps -Tdebian/tarvik.substvars debian/tarvik/usr/bin/tarvik \
   && dpkg-gencontrol -ptarvik -cdebian/control -ldebian/changelog -Tdebian/tarvik.substvars \
        -Pdebian/tarvik)

(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum > DEBIAN/md5sums)
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/tarvik"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb=$out/tarvik_${version}_$arch.deb
dpkg-deb --root-owner-group --build "$root" "$deb" > /dev/null
echo "$deb: $(stat -c %s "$deb") bytes; $(grep '^Depends:' "$root/DEBIAN/control")"
