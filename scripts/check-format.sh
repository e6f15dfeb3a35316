#!/usr/bin/env bash
# Fails when a tracked C++ source or header does not follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  | xargs -0 -r -n 64 -P "$(nproc)" clang-format --dry-run -Werror
echo "format: every source follows .clang-format"
