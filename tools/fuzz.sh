#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for FUZZ_SECONDS (20 unless
# told). Each first replays its corpus, tests/fuzz/corpus/<target>; the inputs it finds go to a
# scratch corpus in build/fuzz/corpus, and a crash stops the script with the input kept in
# build/fuzz/artifacts. FUZZ_TARGETS picks targets (names separated by blanks), FUZZ_BUILD the
# build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
build=$PWD/${FUZZ_BUILD:-build/fuzz}
mkdir -p "$build"
tools/step.sh "building the fuzz targets (log $build/build.log)" "$build/build.log" sh -c \
  'cmake -S . -B "$1" -DCMAKE_CXX_COMPILER=clang++ -DTARVIK_FUZZ=ON -DTARVIK_TESTS=OFF &&
   cmake --build "$1" -j "$(nproc)" --target fuzz_targets' sh "$build"
read -ra targets <<< "${FUZZ_TARGETS:-fuzz_text_file fuzz_back_reader fuzz_run}"
for target in "${targets[@]}"; do
  corpus=$PWD/tests/fuzz/corpus/$target
  scratch=$build/corpus/$target
  mkdir -p "$corpus" "$scratch" "$build/artifacts"
  dict=()
  [ -f "tests/fuzz/${target#fuzz_}.dict" ] && dict=("-dict=$PWD/tests/fuzz/${target#fuzz_}.dict")
  log=$build/$target.log
  # The targets' own output (console lines, fatal messages) is closed off; libFuzzer's is kept.
  if "$build/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=3 "${dict[@]}" \
      -artifact_prefix="$build/artifacts/$target-" "$scratch" "$corpus" > "$log" 2>&1; then
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    tail -n 40 "$log"
    echo "$target: FAILED (log $log)"
    exit 1
  fi
done
