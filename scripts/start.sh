#!/usr/bin/env bash
# Installs what is missing, builds the application alone (the tests are built by test.sh, in
# the same build folder), and starts Tirn. Without a display, Tirn starts on a virtual one,
# which is stopped again when Tirn quits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
TIRN_BUILD_TARGET=tirn bash scripts/build.sh
BUILD_DIR=${TIRN_BUILD_DIR:-build}

xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_xvfb EXIT
trap 'exit 130' INT TERM HUP

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=""
  for n in $(seq 77 99); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  if [ -z "$display" ]; then
    echo "start: no display and no free display number for a virtual one" >&2
    exit 1
  fi
  echo "start: no display; starting a virtual one on $display"
  Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
fi

# Not exec: the trap above must run when Tirn ends, to stop the virtual display.
status=0
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- "$BUILD_DIR/tirn" || status=$?
else
  "$BUILD_DIR/tirn" || status=$?
fi
exit "$status"
