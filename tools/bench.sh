#!/usr/bin/env bash
# Measures the built program (tools/bench.py) and writes docs/benchmarks.md; installs strace,
# hyperfine, GNU time and gdb with apt-get when this machine lacks them.
# Usage: tools/bench.sh [BUILD]   (BUILD holds tarvik and TARVIK.COM; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tools/install-deps.sh strace hyperfine gdb time
made="make bench"
[ "$build" = build ] || made="make bench BUILD=$build"
# The board comes from the tests' fixtures, through the program that writes it into a folder.
cmake --build "$build" --target make_board > /dev/null
python3 tools/bench.py --binary "$build/tarvik" --com "$build/TARVIK.COM" \
  --make-board "$build/tests/make_board" --command "$made"
