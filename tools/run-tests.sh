#!/usr/bin/env bash
# Builds both hosts and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

make all
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build/asan -DTARVIK_SANITIZE=ON > /dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

# Each fuzz target replays its corpus, then fuzzes for 20 seconds.
FUZZ_SECONDS=20 tools/fuzz.sh
