#!/usr/bin/env bash
# Installs the Linux build: tarvik, stripped, into PREFIX/bin, its manual page into
# PREFIX/share/man/man1 and README.md with the licence, as copyright, into
# PREFIX/share/doc/tarvik, all below DESTDIR when that is set. BINARY keeps its symbols: they
# map the location in a fatal message back to the source. --uninstall removes those files again,
# and the documentation directory when nothing else is left in it.
# Usage: tools/install.sh BINARY [PREFIX]   (PREFIX defaults to /usr/local)
#        tools/install.sh --uninstall [PREFIX]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:?usage: $0 BINARY|--uninstall [PREFIX]}
prefix=${2:-/usr/local}
root="${DESTDIR:-}$prefix"
files=(bin/tarvik share/man/man1/tarvik.1 share/doc/tarvik/README.md share/doc/tarvik/copyright)

if [ "$binary" = --uninstall ]; then
  for file in "${files[@]}"; do
    if [ -e "$root/$file" ]; then
      rm -f "$root/$file"
      echo "removed $root/$file"
    fi
  done
  rmdir "$root/share/doc/tarvik" 2> /dev/null || true
  exit 0
fi

install -D -s -m 0755 "$binary" "$root/bin/tarvik"
install -D -m 0644 "$here/docs/tarvik.1" "$root/share/man/man1/tarvik.1"
install -D -m 0644 "$here/README.md" "$root/share/doc/tarvik/README.md"
install -D -m 0644 "$here/LICENSE" "$root/share/doc/tarvik/copyright"
printf "installed %s\n" "${files[@]/#/$root/}"
