#!/usr/bin/env bash
# Keys and dialogs in the real viewer under X with a window manager, driven with xdotool:
#  - a start-up failure on a 600 x 400 screen (no mode reaches 640 x 480) shows
#    "Device creation failed. ..." as a visible window of its own, and OK ends the run;
#  - Return held while it closes the Change Device dialog (OK) does not reach the
#    menu opened next: Alt+F opens the File menu, not the Open dialog;
#  - a file name typed at full speed right after Alt+F, O, before the Open dialog has
#    shown, arrives whole and in order (the dialog accepts it and closes);
#  - after an Escape-closed Open dialog the next one's file-name field has the keys;
#  - Return in the File menu opens the Open dialog, and the dialog takes the keys;
#  - Alt+F, X still ends the viewer with exit code 0.
#   keys_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
viewer=$1
shots=$2
mkdir -p "$shots"

# The start-up failure needs a screen too small for any device mode: a display of its own.
if [ "${KEYS_E2E_SMALL:-}" = 1 ]; then
  :
elif [ -z "${DISPLAY:-}" ]; then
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
    kill -9 "$pid" 2>/dev/null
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
  stop_viewer
}

pass() {
  echo "ok [$scenario]"
  passes=$((passes + 1))
}

start_viewer() {
  (cd "$(dirname "$viewer")" && exec "$viewer" 2>"$workdir/viewer.log") &
  pid=$!
  wid=$(find_window '^Tessaly' 30) || return 1
}

# The viewer's visible window whose name matches $1, waiting up to $2 seconds.
find_window() {
  local deadline=$((SECONDS + $2)) found
  while [ $SECONDS -lt "$deadline" ]; do
    found=$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds until no visible window of the viewer matches $1.
window_gone() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt "$deadline" ]; do
    [ -z "$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep 0.1
  done
  wait "$pid"
  exit_code=$?
  pid=
  return 0
}

geometry() {  # sets gx gy gw gh for window $1
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "gx=" $4} /Absolute upper-left Y/ {print "gy=" $4}
                                 /Width:/ {print "gw=" $2} /Height:/ {print "gh=" $2}')"
}

# Mean brightness (0..1) of a w x h region at x, y of screenshot $1.
brightness() {
  convert "$1" -crop "$4x$5+$2+$3" -colorspace Gray -format "%[fx:mean]" info: 2>/dev/null
}

focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  sleep 0.2
}

# ---- 1: start-up failure on a 600 x 400 screen ----
if [ "${KEYS_E2E_SMALL:-}" = 1 ]; then
  scenario="start-up failure on 600 x 400"
  (cd "$(dirname "$viewer")" && exec "$viewer" 2>"$workdir/viewer.log") &
  pid=$!
  if true; then
    if box=$(find_window '^Fatal Error!$' 20); then
      geometry "$box"
      # A window manager maps the window before the box's next frame reaches it.
      for _ in $(seq 1 30); do
        import -window root "$shots/startup_failure.png"
        level=$(brightness "$shots/startup_failure.png" "$((gx + 10))" "$((gy + 10))" "$((gw - 20))" "$((gh - 20))")
        awk "BEGIN {exit !($level >= 0.6)}" && break
        sleep 0.1
      done
      if [ "$gx" -lt 0 ] || [ "$gy" -lt 0 ] || [ $((gx + gw)) -gt 600 ] || [ $((gy + gh)) -gt 400 ] || [ "$gw" -lt 200 ]; then
        fail "the box is not wholly on the screen: ${gw}x${gh} at $gx,$gy"
      elif awk "BEGIN {exit !($level < 0.6)}"; then
        fail "the box's window shows nothing (brightness $level)"
      else
        focus "$box"
        xdotool key Return
        if wait_for_exit 10; then
          pass
        else
          fail "OK did not end the run"
        fi
      fi
    else
      fail "no visible 'Fatal Error!' window"
    fi
  fi
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit
fi

KEYS_E2E_SMALL=1 xvfb-run -a -s "-screen 0 600x400x24" sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; exec "$0" "$@"' "$0" "$@"
small=$?
if [ $small -eq 0 ]; then passes=$((passes + 1)); else failures=$((failures + 1)); fi

# ---- 2..6: one viewer on a large screen ----
scenario="start"
if ! start_viewer; then
  fail "no window titled Tessaly appeared"
  echo "$passes passed, $failures failed"
  exit 1
fi
sleep 1
geometry "$wid"
menu_x=$((gx + 4)); menu_y=$((gy + 24))  # under "File", where its menu drops down

scenario="Return held while the Change Device dialog closes"
focus "$wid"
xdotool key --clearmodifiers alt+f c
if box=$(find_window '^Direct3D Settings$' 10); then
  import -window root "$shots/settings_dialog.png"
  focus "$box"
  xdotool keydown Return
  sleep 0.3
  xdotool keyup Return
  if window_gone '^Direct3D Settings$' 5; then
    # OK makes the device again and reloads the world before the next key counts.
    sleep 3
    focus "$wid"
    xdotool key --clearmodifiers alt+f
    sleep 0.8
    import -window root "$shots/file_menu.png"
    level=$(brightness "$shots/file_menu.png" "$menu_x" "$menu_y" 100 50)
    if find_window '^Open$' 1 >/dev/null; then
      fail "Alt+F opened the Open dialog"
    elif awk "BEGIN {exit !($level < 0.8)}"; then
      fail "Alt+F did not open the File menu (brightness $level under File)"
    else
      pass
    fi
    xdotool key Escape
    sleep 0.3
  else
    fail "Return did not close the dialog"
  fi
else
  fail "File > Change Device showed no dialog"
fi

# Types the world's name into the Open dialog at full speed and presses Return: the dialog
# accepts only the exact name of an existing file, so it closes only if every letter arrived in order.
type_world_and_accept() {
  xdotool type --delay 0 "Data/AnimLandscape.iwf"
  xdotool key --delay 0 Return
}

scenario="typing at full speed before the Open dialog shows"
[ -n "$pid" ] || start_viewer
focus "$wid"
xdotool key --delay 0 --clearmodifiers alt+f o
type_world_and_accept
if find_window '^Open$' 3 >/dev/null; then
  sleep 0.5
  import -window root "$shots/open_dialog_typed.png"
  if window_gone '^Open$' 5; then pass; else fail "the typed name was not accepted: letters lost or out of order"; fi
else
  fail "the Open dialog never showed"
fi

scenario="after an Escape-closed Open dialog the next one takes the keys"
[ -n "$pid" ] || start_viewer
focus "$wid"
xdotool key --clearmodifiers alt+f o
if dialog=$(find_window '^Open$' 5); then
  import -window root "$shots/open_dialog.png"
  xdotool key Escape
  if window_gone '^Open$' 5; then
    focus "$wid"
    xdotool key --clearmodifiers alt+f o
    if find_window '^Open$' 5 >/dev/null; then
      type_world_and_accept
      if window_gone '^Open$' 5; then pass; else fail "the second Open dialog did not take the typed name"; fi
    else
      fail "the second Open dialog did not appear"
    fi
  else
    fail "Escape did not close the Open dialog"
  fi
else
  fail "Alt+F, O showed no Open dialog"
fi

scenario="Return in the File menu opens the Open dialog, which takes the keys"
[ -n "$pid" ] || start_viewer
focus "$wid"
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key Return  # the menu opened by keyboard has its first item, Open, highlighted
if find_window '^Open$' 5 >/dev/null; then
  type_world_and_accept
  if window_gone '^Open$' 5; then pass; else fail "the dialog did not take the keys after the menu's Return"; fi
else
  fail "Return in the File menu did not open the Open dialog"
fi

scenario="Alt+F, X ends the viewer"
[ -n "$pid" ] || start_viewer
focus "$wid"
xdotool key --clearmodifiers alt+f x
if wait_for_exit 10; then
  [ "$exit_code" -eq 0 ] && pass || fail "exit code $exit_code"
else
  fail "the viewer did not end"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
