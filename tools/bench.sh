#!/usr/bin/env bash
# Measures the built program (tools/bench.py) and writes docs/benchmarks.md; installs strace,
# hyperfine, GNU time and gdb with apt-get when this machine lacks them.
# Usage: tools/bench.sh [BUILD]   (BUILD holds tarvik and TARVIK.COM; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
missing=()
for tool in strace hyperfine gdb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
made="make bench"
[ "$build" = build ] || made="make bench BUILD=$build"
python3 tools/bench.py --binary "$build/tarvik" --com "$build/TARVIK.COM" --command "$made"
