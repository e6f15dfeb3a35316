#!/usr/bin/env bash
# Usage: window-manager.sh DISPLAY DIR
# Starts openbox on DISPLAY, as on a desktop: it frames, places and focuses the windows and owns
# _NET_ACTIVE_WINDOW. Its configuration is written into DIR (no menu, no key binding, a blank
# theme) and it reads nothing of the machine's. Once it has taken the screen, prints its process
# id and exits 0. A start that fails is told on standard error, with the reason and openbox's
# messages, and tried once more; exits 1 when that one fails too.
# The test session runs it on its main display, and a test's private X server on its own; both
# servers run with -noreset.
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
# Starts openbox and waits until it has taken the screen: it then names its check window on the
# root. A loaded machine can take a while. Sets `reason` when it did not.
start_openbox() { # <attempt>
  local log="$wm_dir/openbox-$1.log" status=0 ended=0
  DISPLAY="$display" HOME="$wm_dir" XDG_CONFIG_HOME="$wm_dir/config" XDG_CONFIG_DIRS="$wm_dir/config" \
    XDG_DATA_HOME="$wm_dir/data" XDG_DATA_DIRS="$wm_dir/data" XDG_CACHE_HOME="$wm_dir/cache" \
    openbox --sm-disable --config-file "$wm_dir/rc.xml" </dev/null >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    if DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      ended=1
      reason="openbox ended with status $status"
      break
    fi
    sleep 0.1
  done
  if [ "$ended" = 0 ]; then
    kill "$pid" 2>/dev/null || true
    reason="openbox did not name its check window in 30 s"
  fi
  if DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
    reason="$reason; the display answers"
  else
    reason="$reason; the display does not answer"
  fi
  reason="$reason; its messages: $(tr '\n' ' ' <"$log")"
  return 1
}

# The server must not reset between clients (Xvfb -noreset): a reset cuts off a window manager
# that connects just as the last client before it leaves ("Failed to open the display").
# Whatever else makes a start fail is said, and openbox is started once more.
if start_openbox 1; then
  echo "$pid"
  exit 0
fi
echo "window-manager: openbox did not take display $display ($reason): starting it once more" >&2
if start_openbox 2; then
  echo "$pid"
  exit 0
fi
echo "window-manager: openbox did not take display $display ($reason)" >&2
exit 1
