#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds, and runs every test inside a
# private session: a D-Bus session bus with an unlocked keyring, an X server (Xvfb) with a window
# manager, and a sound server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
exec dbus-run-session -- bash scripts/test-session.sh "$@"
