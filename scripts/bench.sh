#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them all inside the tests' private session
# (keyring, X server, virtual microphone). Never part of CI. Arguments go to every benchmark
# program, e.g. --gtest_filter='StoreBench*'; TIRN_BENCH_RUNS sets the number of timed runs, and
# TIRN_BENCH_APP another build of `tirn` for the benchmarks that launch it (startup, passes, journal
# typing) to launch (to compare two builds).
set -euo pipefail
cd "$(dirname "$0")/.."
export TIRN_BUILD_DIR=${TIRN_BENCH_BUILD_DIR:-build-bench}

if [ "${1:-}" = "--in-session" ]; then
  shift
  # The startup benchmark launches the application on the session's X server.
  export TIRN_TEST_DISPLAY=1
  status=0
  for program in "$TIRN_BUILD_DIR"/bench/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    # Each benchmark runs in a process of its own, as each test does.
    for name in $("$program" --gtest_list_tests "$@" | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
      "$program" --gtest_filter="$name" --gtest_brief=1 | grep -v '^\[\(==========\|  PASSED  \)\]' || status=1
    done
  done
  exit "$status"
fi

bash scripts/deps.sh
TIRN_BUILD_TARGET=tirn_benchmarks bash scripts/build.sh -DTIRN_BUILD_BENCH=ON
exec dbus-run-session -- bash scripts/test-session.sh -- bash scripts/bench.sh --in-session "$@"
