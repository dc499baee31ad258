#!/usr/bin/env bash
# Fails when a C++ source of the project is not as the repo's .clang-format would write it.
set -euo pipefail
cd "$1"
files=$(find src tests -name '*.cpp' -o -name '*.h' | sort)
clang-format --dry-run -Werror $files
echo "$(echo "$files" | wc -l) files formatted"
