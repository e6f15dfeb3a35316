#!/usr/bin/env bash
# Configures and builds into build/ (incremental).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TIRN_BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$BUILD_DIR" -j "${TIRN_BUILD_JOBS:-$(nproc)}"
