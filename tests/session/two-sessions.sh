#!/usr/bin/env bash
# Two sessions of scripts/test-session.sh at once, started by one user with one home and one
# runtime folder, as two test runs of a CI machine are: each starts the desktop's accessibility
# bus (as a terminal's toolkit does when a test types into it), and the first one's bus must
# still be its own once the second one is up.
set -euo pipefail
cd "$(dirname "$0")/../.."
shared=$(mktemp -d /tmp/tirn-two-sessions-XXXXXX)
trap 'rm -rf "$shared"' EXIT
mkdir -p "$shared/home" "$shared/run"
chmod 700 "$shared/run"

# In a session: asks for the accessibility bus, writes its address and the bus's id to
# $1.bus, waits for $2 to exist, then writes the id of the bus found at that address again to
# $1.again.
probe='
addr=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d " ")
id() { dbus-send --bus="$addr" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId 2>/dev/null | tr -d " "; }
printf "%s %s\n" "$addr" "$(id)" >"$1.bus.tmp" && mv "$1.bus.tmp" "$1.bus"
for _ in $(seq 1 600); do [ -e "$2" ] && break; sleep 0.1; done
id >"$1.again"
'
session() {
  HOME="$shared/home" XDG_RUNTIME_DIR="$shared/run" dbus-run-session -- \
    bash scripts/test-session.sh -- bash -c "$probe" probe "$@" >"$shared/$(basename "$1").log" 2>&1
}

session "$shared/first" "$shared/second.bus" &
first=$!
for _ in $(seq 1 600); do [ -e "$shared/first.bus" ] && break; sleep 0.1; done
session "$shared/second" "$shared/first.again" &
second=$!
wait "$first" "$second" || true

read -r first_address first_id <"$shared/first.bus" || true
read -r second_address second_id <"$shared/second.bus" || true
again=$(cat "$shared/first.again" 2>/dev/null || true)
echo "first session: ${first_address:-none} (${first_id:-no bus}), again ${again:-no bus}"
echo "second session: ${second_address:-none} (${second_id:-no bus})"
status=0
if [ -z "${first_id:-}" ] || [ -z "${second_id:-}" ]; then
  echo "a session had no accessibility bus" >&2
  status=1
elif [ "${first_address%%,*}" = "${second_address%%,*}" ]; then
  echo "the two sessions' accessibility buses share one socket" >&2
  status=1
fi
if [ -n "${first_id:-}" ] && [ "$again" != "$first_id" ]; then
  echo "the first session's accessibility bus was taken by the second one" >&2
  status=1
fi
exit "$status"
