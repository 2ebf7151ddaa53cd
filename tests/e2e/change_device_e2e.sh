#!/usr/bin/env bash
# File > Change Device with the real viewer under X, from the keyboard only, like a user:
# Alt+F then C opens "Direct3D Settings" over the world; Escape cancels and the world
# comes back in the window with its menu; choosing 4 samples and pressing Enter makes a
# new device that shows the world again; choosing Fullscreen and Enter covers the display
# without a menu bar; Shift+Enter returns to the window, and Escape still quits.
# The dialog is worked as a Win32 dialog is: Alt and a label's underlined letter moves to
# that list (or picks that radio button), Alt+Down opens a list, arrows and Enter choose in
# the open list, Enter alone presses OK.
#   change_device_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
viewer=$(realpath "$1")
shots=$2
mkdir -p "$shots"

# Without a display, bring one (and a window manager, which fullscreen needs) for this run only.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; exec "$0" "$@"' "$0" "$@"
fi

failures=0
passes=0
pid=
wid=
workdir=$(mktemp -d)
trap 'stop_viewer; rm -rf "$workdir"' EXIT

stop_viewer() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  pid=
}

fail() {
  echo "FAIL [$scenario]: $*"
  if [ -s "$workdir/viewer.log" ]; then
    echo "  the viewer said:"
    sed 's/^/    /' "$workdir/viewer.log" | tail -20
  fi
  failures=$((failures + 1))
}

pass() {
  echo "ok [$scenario]"
  passes=$((passes + 1))
}

# The viewer opens Data/AnimLandscape.iwf beside it, as the build lays it out.
start_viewer() {
  (cd "$(dirname "$viewer")" && exec "$viewer" 2>"$workdir/viewer.log") &
  pid=$!
  local deadline=$((SECONDS + 30))
  wid=
  while [ $SECONDS -lt $deadline ]; do
    wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Tessaly' 2>/dev/null | head -1)
    if [ -n "$wid" ]; then
      xdotool windowactivate --sync "$wid" >/dev/null 2>&1
      sleep 1
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

alive() { [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; }

# Colour of one pixel of a picture, as "r g b".
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | tail -1 |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}

geometry() {
  eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)"
}

# The viewer's window, dialog and menu bar included.
shot() {
  import -window "$wid" "$shots/$1.png" 2>/dev/null
}

# The start pose looks along the runway: blue sky in the upper part, the grey runway at
# the bottom. Checked away from the menu bar and the runway's centre line.
shows_world() {
  local file=$1 w h
  read -r w h <<<"$(identify -format '%w %h' "$file" 2>/dev/null)"
  [ -n "${w:-}" ] || return 1
  read -r sr sg sb <<<"$(pixel "$file" $((w / 2)) $((h / 4)))"
  read -r gr gg gb <<<"$(pixel "$file" $((w * 3 / 10)) $((h - h / 20)))"
  echo "  sky $sr,$sg,$sb runway $gr,$gg,$gb"
  [ "${sb:-0}" -gt 150 ] && [ "${sb:-0}" -gt "${sr:-255}" ] && [ "${gb:-255}" -lt 150 ] && [ "${gr:-255}" -lt 150 ]
}

# A menu bar is light grey across the top rows; the world's sky is blue there.
has_menu_bar() {
  local r g b
  read -r r g b <<<"$(pixel "$1" $(( $(identify -format '%w' "$1") - 10 )) 9)"
  [ "${r:-0}" -gt 200 ] && [ "${b:-0}" -gt 200 ] && [ "$((b - r))" -lt 30 ]
}

keys() {
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.25
  done
}

open_change_device() {
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  sleep 0.2
  keys alt+f
  sleep 0.3
  keys c
  sleep 1
}

scenario="start-up"
if ! start_viewer; then
  fail "no window titled Tessaly appeared"
  echo "$passes passed, $failures failed"
  exit 1
fi
shot start
shows_world "$shots/start.png" && pass || fail "the start view does not show the world"

# ---- the dialog opens over the world, and Escape cancels ----
scenario="dialog opens"
open_change_device
shot dialog
# A dialog window of its own, titled with the caption, or the dialog's light panel drawn
# over the middle of the client area, where the sky was.
dialog_window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Direct3D Settings$' 2>/dev/null | head -1)
if [ -n "$dialog_window" ]; then
  import -window "$dialog_window" "$shots/dialog-window.png" 2>/dev/null
  light=$(convert "$shots/dialog-window.png" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null)
  { alive && awk -v m="${light:-0}" 'BEGIN { exit !(m > 0.5) }'; } && pass ||
    fail "the dialog window is not a light panel (mean brightness $light)"
else
  read -r r g b <<<"$(pixel "$shots/dialog.png" 200 200)"
  { alive && [ "${r:-0}" -gt 200 ] && [ "${g:-0}" -gt 200 ] && [ "${b:-0}" -gt 200 ]; } && pass ||
    fail "no dialog over the world (centre pixel $r,$g,$b)"
fi

scenario="Cancel"
keys Escape
sleep 1.5
shot cancelled
{ alive && shows_world "$shots/cancelled.png" && has_menu_bar "$shots/cancelled.png"; } && pass ||
  fail "after Escape the world or the menu bar is missing"

# ---- 4 samples: Multisample Type is the list labelled with an underlined M ----
scenario="4 samples"
open_change_device
keys alt+m alt+Down
sleep 0.3
shot multisample-list
keys Down Down Return
sleep 0.3
shot multisample-chosen
keys Return
sleep 2
shot multisampled
geometry
{ alive && [ "$WIDTH" = 400 ] && shows_world "$shots/multisampled.png" && has_menu_bar "$shots/multisampled.png"; } &&
  pass || fail "after OK with 4 samples the world or the menu bar is missing (window ${WIDTH}x${HEIGHT})"

# ---- Fullscreen: the radio button labelled with an underlined F ----
scenario="Fullscreen"
open_change_device
keys alt+f
sleep 0.3
shot fullscreen-chosen
keys Return
sleep 2.5
geometry
import -window root "$shots/fullscreen-screen.png" 2>/dev/null
shot fullscreen
{ alive && [ "$X" = 0 ] && [ "$Y" = 0 ] && [ "$WIDTH" -ge 640 ] && [ "$HEIGHT" -ge 480 ] &&
  shows_world "$shots/fullscreen.png" && ! has_menu_bar "$shots/fullscreen.png"; } && pass ||
  fail "not a fullscreen world without menu: window ${WIDTH}x${HEIGHT} at $X,$Y"

scenario="windowed again"
keys shift+Return
sleep 2
shot windowed-again
geometry
{ alive && [ "$WIDTH" = 400 ] && has_menu_bar "$shots/windowed-again.png" && shows_world "$shots/windowed-again.png"; } &&
  pass || fail "Shift+Enter did not bring the window with its menu back (${WIDTH}x${HEIGHT})"

scenario="Escape quits"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
keys Escape
deadline=$((SECONDS + 5))
while alive && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
if alive; then
  fail "the viewer kept running"
else
  wait "$pid"
  code=$?
  pid=
  [ "$code" -eq 0 ] && pass || fail "exit code $code"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
