#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs the whole suite inside the same private session as scripts/test.sh.
# Any report (a bad memory access, undefined behaviour, a leak) fails the test whose process
# made it, and the run; CTest shows a test's own reports with its output, and those of the
# programs the tests start (the real `tirn`, the clipboard keeper) stay in
# build-sanitize/sanitizer-reports/. Ends with a summary: the tests, then each report. Arguments
# go to CTest (e.g. -R, -L); TIRN_TEST_JOBS sets its parallelism. Not part of CI: on two cores
# the build alone takes well over half an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = "--in-session" ]; then
  shift
  cd "$TIRN_BUILD_DIR"
  status=0
  ctest --output-on-failure -j "${TIRN_TEST_JOBS:-$(nproc)}" --timeout 900 --output-log ctest.log "$@" || status=$?
  exit "$status"
fi

bash scripts/deps.sh
export TIRN_BUILD_DIR=${TIRN_SANITIZE_BUILD_DIR:-build-sanitize}
# Line tables only (-g1), compressed (-gz): reports name each frame's file and line, for a
# fraction of the disk full debug information takes. No precompiled headers: each test program
# would keep one of its own, some 170 MB apiece in this build.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gz"
optimised="-O2 -g1 -DNDEBUG"
TIRN_BUILD_TYPE=RelWithDebInfo bash scripts/build.sh -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined -gz" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined -gz" -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON

# A test writes its reports on its standard error (tests/main/TestMain.cpp), where CTest shows
# them under its name; the programs the tests start (the real `tirn`, the clipboard keeper) write
# theirs into the report folder, one file a process: AddressSanitizer's and LeakSanitizer's by
# ASAN_OPTIONS, UndefinedBehaviorSanitizer's by UBSAN_OPTIONS, which its runtime takes from the
# program itself (base/SanitizerReports). Every report ends its process with a failure, and any
# report in the folder fails the run. Leaks inside the libraries we use are suppressed by name in
# scripts/sanitizer-suppressions/lsan.supp; ours never are.
reports="$root/$TIRN_BUILD_DIR/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Options already set in the environment come last and win, e.g. ASAN_OPTIONS=fast_unwind_on_malloc=0
# for whole stacks through libraries built without frame pointers (slower).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_init_order=1:check_initialization_order=1:log_path=$reports/report:log_exe_name=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report:log_exe_name=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer-suppressions/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Everything runs a few times slower: the tests' fixed waits for a program to catch up, and the
# limits of their waits for a condition, are lengthened as much (tests/support/Await.h).
export TIRN_TEST_TIME_SCALE=${TIRN_TEST_TIME_SCALE:-3}

status=0
dbus-run-session -- bash scripts/test-session.sh -- bash "$root/scripts/test-sanitizers.sh" --in-session "$@" \
  || status=$?

echo
echo "== Sanitizer run summary =="
log="$TIRN_BUILD_DIR/ctest.log"
grep -E '^[0-9]+% tests passed' "$log" || echo "CTest did not finish"
# Each report in a test's output, under the test's name.
in_tests=$(awk '
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    match($0, /#[0-9]+: [^ ]+/)
    test = substr($0, RSTART, RLENGTH)
    sub(/^#[0-9]+: /, "", test)
    next
  }
  /runtime error: |^SUMMARY: AddressSanitizer/ { print "  " test ": " $0 }
' "$log")
[ -n "$in_tests" ] && echo "$in_tests"
found=$(printf '%s' "$in_tests" | grep -c . || true)
for report in "$reports"/report.*; do
  [ -f "$report" ] || continue
  found=$((found + 1))
  echo "  ${report##*/}: $(grep -m1 -E '^SUMMARY: ' "$report" || grep -m1 -E 'ERROR: ' "$report" || head -n1 "$report")"
done
echo "$found sanitizer report(s); those of the programs the tests started are in $reports"
if [ "$found" -gt 0 ] && [ "$status" -eq 0 ]; then
  status=1
fi
exit "$status"
