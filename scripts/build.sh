#!/usr/bin/env bash
# Configures (at the first build, or when given cache settings such as -DNAME=VALUE) and
# builds into build/ (incremental); $TIRN_BUILD_TARGET builds only that target.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TIRN_BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# CI (CI=true) configures every time: warnings become errors there even in a build folder
# that was first configured without it.
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ $# -gt 0 ] || [ -n "${CI:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${TIRN_BUILD_TYPE:-Release}" "$@"
fi
cmake --build "$BUILD_DIR" -j "${TIRN_BUILD_JOBS:-$(nproc)}" ${TIRN_BUILD_TARGET:+--target "$TIRN_BUILD_TARGET"}
