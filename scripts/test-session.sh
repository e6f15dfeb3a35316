#!/usr/bin/env bash
# Runs inside dbus-run-session: starts the keyring, Xvfb with a window manager, and PulseAudio,
# then CTest with the given arguments, or, after "--", the given command instead (scripts/bench.sh
# does so).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TIRN_BUILD_DIR:-build}
SESSION_DIR=$(mktemp -d /tmp/tirn-session-XXXXXX)
chmod 700 "$SESSION_DIR"
pids=()
cleanup() {
  local status=$?
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The desktop's document portal, started by the bus for the file chooser's tests, mounts its
  # files in the session's runtime folder: let it go before the folder is removed.
  local documents="$SESSION_DIR/run/doc"
  if mountpoint -q "$documents" 2>/dev/null; then
    fusermount3 -uz "$documents" 2>/dev/null || fusermount -uz "$documents" 2>/dev/null || true
  fi
  rm -rf "$SESSION_DIR" 2>/dev/null || echo "test-session: $SESSION_DIR could not be removed whole" >&2
  exit "$status"
}
trap cleanup EXIT

# A home and a runtime folder of the session's own, for this script's programs and for those the
# session bus starts on request (the desktop's accessibility bus, whose socket lives in the
# runtime folder, or in the home's cache without one): two sessions of one user on one machine
# would otherwise replace each other's sockets under the programs still using them.
export HOME="$SESSION_DIR/home"
export XDG_RUNTIME_DIR="$SESSION_DIR/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.UpdateActivationEnvironment \
  "dict:string:string:HOME,$HOME,XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR" >/dev/null 2>&1 \
  || echo "test-session: the session bus keeps the caller's home for the programs it starts" >&2

# Keyring: a fresh login keyring, unlocked with a throw-away password, in a private home.
# The daemon sometimes comes up without a usable login collection: check that an item can
# really be stored and read back, and start it afresh if not.
keyring_probe() {
  printf 'probe' | secret-tool store --label=tirn-probe service tirn-probe account probe >/dev/null 2>&1 \
    && [ "$(secret-tool lookup service tirn-probe account probe 2>/dev/null)" = "probe" ] \
    && secret-tool clear service tirn-probe account probe >/dev/null 2>&1
}
keyring_daemon_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null \
    | awk '/uint32/ {print $2}'
}
keyring_ready=0
for attempt in 1 2 3 4; do
  export TIRN_KEYRING_HOME="$SESSION_DIR/keyring-home-$attempt"
  mkdir -p "$TIRN_KEYRING_HOME"
  eval "$(printf 'tirn-test-keyring' | HOME="$TIRN_KEYRING_HOME" XDG_DATA_HOME="$TIRN_KEYRING_HOME/.local/share" \
    gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  HOME="$TIRN_KEYRING_HOME" gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
  for _ in $(seq 1 30); do
    if keyring_probe; then keyring_ready=1; break; fi
    sleep 0.1
  done
  [ "$keyring_ready" = 1 ] && break
  pid=$(keyring_daemon_pid)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  sleep 0.3
done
[ "$keyring_ready" = 1 ] || echo "test-session: the keyring did not become ready" >&2

# X servers: each takes the first free display itself and writes its number, so sessions
# started at the same moment never share one. None resets when its last client leaves: a reset
# cuts off a client that connects at that moment (the window manager, a test's first window).
# A server that writes no number in 30 s (a loaded machine can take a while) is said, with its
# messages, and started once more. Sets `started_display`.
start_xvfb() { # <file for the display number> <Xvfb options...>
  local file="$1" attempt pid
  shift
  for attempt in 1 2; do
    Xvfb -displayfd 3 -noreset "$@" 3>"$file" >"$file.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 1 300); do
      [ -s "$file" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$file" ]; then
      started_display=":$(head -n1 "$file")"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    echo "test-session: Xvfb did not start (attempt $attempt): $(tr '\n' ' ' <"$file.log")" >&2
  done
  started_display=":"
}
# The programs the tests type into keep their accessibility bridges off: a GTK program would
# otherwise have the session bus start the desktop's accessibility launcher, whose name the
# accessibility tests offer for a bus of their own.
export NO_AT_BRIDGE=1
start_xvfb "$SESSION_DIR/xvfb" -screen 0 1440x900x24 -nolisten tcp +extension XTEST
export DISPLAY="$started_display"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A window manager on the main display, as on a desktop, with a configuration of the session's own.
if wm_pid=$(bash scripts/window-manager.sh "$DISPLAY" "$SESSION_DIR/wm"); then
  pids+=("$wm_pid")
else
  echo "test-session: the window manager did not start" >&2
fi

# The desktop's portal, started by the bus when a program first asks it, shows its GTK file
# chooser on the main display: the bus's activation environment names the display, and a GNOME
# desktop, for which Debian's portal picks that chooser. The tests' own environment is left as
# it is.
if [ -x /usr/libexec/xdg-desktop-portal ]; then
  dbus-update-activation-environment DISPLAY NO_AT_BRIDGE XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP=GNOME \
    GTK_USE_PORTAL=0 >/dev/null 2>&1 || echo "test-session: the portal's environment was not set" >&2
fi

# A second X server without XTEST, where synthetic keystrokes cannot be posted.
start_xvfb "$SESSION_DIR/xvfb-noxtest" -screen 0 640x480x24 -nolisten tcp -extension XTEST
nox="$started_display"
export TIRN_TEST_DISPLAY_NO_XTEST="$nox"
for _ in $(seq 1 50); do DISPLAY="$nox" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Sound server with a virtual microphone fed through a pipe.
if command -v pulseaudio >/dev/null 2>&1; then
  export TIRN_TEST_MIC_PIPE="$SESSION_DIR/mic.pipe"
  export PULSE_SERVER="unix:$SESSION_DIR/pulse.sock"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L "module-native-protocol-unix socket=$SESSION_DIR/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=tirn_null" \
    -L "module-pipe-source source_name=tirn_mic file=$TIRN_TEST_MIC_PIPE format=s16le rate=16000 channels=1" \
    -L "module-always-sink" >"$SESSION_DIR/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-source tirn_mic >/dev/null 2>&1 || true
  # A standing listener keeps the virtual microphone draining its pipe in real time, as a real
  # microphone would: audio played before a recording starts is not stored up for it.
  parec -d tirn_mic --raw >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do [ -n "$(pactl list short source-outputs 2>/dev/null)" ] && break; sleep 0.1; done
fi

if [ "${1:-}" = "--" ]; then
  shift
  "$@"
else
  cd "$BUILD_DIR"
  ctest --output-on-failure -j "${TIRN_TEST_JOBS:-$(nproc)}" --timeout 300 "$@"
fi
