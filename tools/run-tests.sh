#!/usr/bin/env bash
# Builds both hosts and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the fuzz targets. BUILD names the build tree (build unless
# told), JOBS the parallel jobs. Each build prints one line, its output in BUILD/logs; ctest
# prints a line a test, and after it the reason each skipped test gave.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}
logs=$build/logs
step=tools/step.sh

# run_ctest TREE: the tests of one tree, then why each one skipped, from the test's own output.
run_ctest() {
  local status
  # A line a test: the lines that say a test started, and where ctest runs, are left out.
  set +e
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --output-junit "$(realpath "$1")/ctest.xml" \
    2>&1 | grep -v -e '^ *Start  *[0-9]*: ' -e '^Internal ctest changing into directory'
  status=${PIPESTATUS[0]}
  set -e
  python3 tests/skip_reasons.py "$1/ctest.xml" || true
  return "$status"
}

# The tree may have been made by `make demo` or `make install`, without the tests: say so here.
"$step" "configuring $build" "$logs/configure.log" cmake -S . -B "$build" -DTARVIK_TESTS=ON
"$step" "building both hosts and their tests (log $logs/build.log)" "$logs/build.log" \
  make --no-print-directory BUILD="$build" JOBS="$jobs" NODEPS=1 all
run_ctest "$build"

"$step" "configuring $build/asan" "$logs/asan-configure.log" \
  cmake -S . -B "$build/asan" -DTARVIK_SANITIZE=ON -DTARVIK_TESTS=ON
"$step" "building under ASan and UBSan (log $logs/asan-build.log)" "$logs/asan-build.log" \
  cmake --build "$build/asan" -j "$jobs"
run_ctest "$build/asan"

# Each fuzz target replays its corpus, then fuzzes for 20 seconds.
FUZZ_SECONDS=20 FUZZ_BUILD="$build/fuzz" tools/fuzz.sh
