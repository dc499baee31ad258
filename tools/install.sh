#!/usr/bin/env bash
# Installs the Linux build: tarvik, stripped, into PREFIX/bin and its manual page into
# PREFIX/share/man/man1, both below DESTDIR when that is set (for packaging). BINARY keeps its
# symbols: they map the location in a fatal message back to the source.
# Usage: tools/install.sh BINARY [PREFIX]   (PREFIX defaults to /usr/local)
set -euo pipefail
binary=${1:?usage: $0 BINARY [PREFIX]}
prefix=${2:-/usr/local}
here=$(cd "$(dirname "$0")/.." && pwd)
root="${DESTDIR:-}$prefix"
install -D -s -m 0755 "$binary" "$root/bin/tarvik"
install -D -m 0644 "$here/docs/tarvik.1" "$root/share/man/man1/tarvik.1"
echo "installed $root/bin/tarvik and $root/share/man/man1/tarvik.1"
