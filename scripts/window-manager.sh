#!/usr/bin/env bash
# Usage: window-manager.sh DISPLAY DIR
# Starts openbox on DISPLAY, as on a desktop: it frames, places and focuses the windows and owns
# _NET_ACTIVE_WINDOW. Its configuration is written into DIR (no menu, no key binding, a blank
# theme) and it reads nothing of the machine's. Once it has taken the screen, prints its process
# id and exits 0; exits 1, with its messages on standard error, when it did not.
# The test session runs it on its main display, and a test's private X server on its own.
set -euo pipefail
display="$1"
wm_dir="$2"
mkdir -p "$wm_dir/config" "$wm_dir/cache" "$wm_dir/data/themes/tirn-test/openbox-3"
: >"$wm_dir/data/themes/tirn-test/openbox-3/themerc"
echo '<openbox_menu xmlns="http://openbox.org/3.4/menu"/>' >"$wm_dir/menu.xml"
cat >"$wm_dir/rc.xml" <<RC
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><name>tirn-test</name></theme>
  <desktops><number>1</number></desktops>
  <menu><file>$wm_dir/menu.xml</file></menu>
  <keyboard/>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
RC
if ! command -v openbox >/dev/null 2>&1; then
  echo "window-manager: openbox is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi
DISPLAY="$display" HOME="$wm_dir" XDG_CONFIG_HOME="$wm_dir/config" XDG_CONFIG_DIRS="$wm_dir/config" \
  XDG_DATA_HOME="$wm_dir/data" XDG_DATA_DIRS="$wm_dir/data" XDG_CACHE_HOME="$wm_dir/cache" \
  openbox --sm-disable --config-file "$wm_dir/rc.xml" </dev/null >"$wm_dir/openbox.log" 2>&1 &
pid=$!
# It has taken the screen once it names its check window on the root. A loaded machine can
# take a while.
for _ in $(seq 1 300); do
  if DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "$pid"
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
echo "window-manager: openbox did not take display $display" >&2
cat "$wm_dir/openbox.log" >&2 || true
exit 1
