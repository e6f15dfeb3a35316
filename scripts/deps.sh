#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, skipping those
# already present, then the pinned npm packages (sherpa-onnx, VAD model).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev qcoro-qt6-dev
  libsqlite3-dev libssl-dev libsecret-1-dev
  libicu-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libx11-dev libxtst-dev libxext-dev libxfixes-dev libatspi2.0-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  nodejs
  # run
  qt6-qpa-plugins libqt6svg6 gstreamer1.0-plugins-base
  # tests
  libgtest-dev libgmock-dev libcpp-httplib-dev sqlite3 ffmpeg
  xvfb xauth xdotool xclip x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
  pulseaudio pulseaudio-utils pocketsphinx-testdata
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends npm
fi

if [ -f third_party/npm/package-lock.json ]; then
  stamp=third_party/npm/node_modules/.tirn-lock
  if [ ! -f "$stamp" ] || ! cmp -s third_party/npm/package-lock.json "$stamp"; then
    (cd third_party/npm && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    cp third_party/npm/package-lock.json "$stamp"
  fi
fi
