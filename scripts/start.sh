#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tirn. Without a display, Tirn starts on a
# virtual one (Xvfb :77).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${TIRN_BUILD_DIR:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "start: no display; starting a virtual one on :77"
  Xvfb :77 -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:77
  sleep 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- "$BUILD_DIR/tirn"
fi
exec "$BUILD_DIR/tirn"
