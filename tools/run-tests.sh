#!/usr/bin/env bash
# Builds both hosts and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the fuzz targets. BUILD names the build tree (build unless
# told), JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}

# The tree may have been made by `make demo` or `make install`, without the tests: say so here.
cmake -S . -B "$build" -DTARVIK_TESTS=ON > /dev/null
make BUILD="$build" JOBS="$jobs" all
ctest --test-dir "$build" --output-on-failure -j "$jobs"

cmake -S . -B "$build/asan" -DTARVIK_SANITIZE=ON -DTARVIK_TESTS=ON > /dev/null
cmake --build "$build/asan" -j "$jobs"
ctest --test-dir "$build/asan" --output-on-failure -j "$jobs"

# Each fuzz target replays its corpus, then fuzzes for 20 seconds.
FUZZ_SECONDS=20 FUZZ_BUILD="$build/fuzz" tools/fuzz.sh
