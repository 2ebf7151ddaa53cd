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
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
shots=$2
e2e_setup "$@"

# ---- 1: start-up failure on a 600 x 400 screen ----
if [ "${KEYS_E2E_SMALL:-}" = 1 ]; then
  scenario="start-up failure on 600 x 400"
  (cd "$(dirname "$viewer")" && exec "$viewer" 2>"$workdir/viewer.log") &
  pid=$!
  if box=$(find_window '^Fatal Error!$' 20); then
    geometry "$box"
    # A window manager maps the window before the box's next frame reaches it.
    for _ in $(seq 1 30); do
      screen startup_failure
      level=$(brightness "$shots/startup_failure.png" "$((gx + 10))" "$((gy + 10))" "$((gw - 20))" "$((gh - 20))")
      holds 'level >= 0.6' level="$level" && break
      sleep 0.1
    done
    if [ "$gx" -lt 0 ] || [ "$gy" -lt 0 ] || [ $((gx + gw)) -gt 600 ] || [ $((gy + gh)) -gt 400 ] || [ "$gw" -lt 200 ]; then
      fail "the box is not wholly on the screen: ${gw}x${gh} at $gx,$gy"
    elif ! holds 'level >= 0.6' level="$level"; then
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
  e2e_finish
fi

scenario="start-up failure on 600 x 400"
if KEYS_E2E_SMALL=1 on_own_display 600x400 "$0" "$@"; then
  passes=$((passes + 1))
else
  failures=$((failures + 1))
fi

# ---- 2..6: one viewer on a large screen ----
scenario="start"
if ! start_viewer || ! wait_until_drawing; then
  fail "no window titled Tessaly drawing the world appeared"
  e2e_finish
fi
geometry "$wid"
menu_x=$((gx + 4)); menu_y=$((gy + 24))  # under "File", where its menu drops down

scenario="Return held while the Change Device dialog closes"
focus "$wid"
xdotool key --clearmodifiers alt+f c
if box=$(find_window '^Direct3D Settings$' 10); then
  screen settings_dialog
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
    screen file_menu
    level=$(brightness "$shots/file_menu.png" "$menu_x" "$menu_y" 100 50)
    if find_window '^Open$' 1 >/dev/null; then
      fail "Alt+F opened the Open dialog"
    elif ! holds 'level >= 0.8' level="$level"; then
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
[ -n "$pid" ] || { start_viewer && wait_until_drawing; }
focus "$wid"
xdotool key --delay 0 --clearmodifiers alt+f o
type_world_and_accept
if find_window '^Open$' 3 >/dev/null; then
  sleep 0.5
  screen open_dialog_typed
  if window_gone '^Open$' 5; then pass; else fail "the typed name was not accepted: letters lost or out of order"; fi
else
  fail "the Open dialog never showed"
fi

scenario="after an Escape-closed Open dialog the next one takes the keys"
[ -n "$pid" ] || { start_viewer && wait_until_drawing; }
focus "$wid"
xdotool key --clearmodifiers alt+f o
if dialog=$(find_window '^Open$' 5); then
  screen open_dialog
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
[ -n "$pid" ] || { start_viewer && wait_until_drawing; }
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
[ -n "$pid" ] || { start_viewer && wait_until_drawing; }
alt_f_x() { xdotool key --clearmodifiers alt+f x; }
expect_clean_exit "Alt+F, X" 1 10 alt_f_x

e2e_finish
