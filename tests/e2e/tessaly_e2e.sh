#!/usr/bin/env bash
# Drives the real viewer like a user under X (Xvfb in CI, with a window manager):
# its window appears as "Tessaly", the caption turns to "Tessaly : N FPS", the menu
# bar sits over the sky-blue client area, and Escape, File > Exit clicked with the
# mouse, Alt+F then X, and closing the window each end the process with exit code 0;
# minimised, it stops drawing and its caption stands still until it is restored. (Where
# the start-up world is looked for is manners_e2e.sh's.)
#   tessaly_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
shots=$2
e2e_setup "$@"

press_escape() { xdotool key --clearmodifiers Escape; }

# ---- 1: caption, picture, Escape ----
scenario="caption and Escape"
if start_viewer; then
  title=$(xdotool getwindowname "$wid")
  case "$title" in
    Tessaly*) ;;
    *) fail "window title is '$title'" ;;
  esac
  if wait_for_caption '^Tessaly : [0-9]+ FPS$' 5; then
    echo "caption: $caption"
  else
    fail "caption never became 'Tessaly : N FPS' (last: '$caption')"
  fi
  if [ -n "$pid" ]; then
    # Other programs' windows may cover the viewer for a moment: raise it and look again.
    looks_right=
    for _ in 1 2 3; do
      focus "$wid"
      sleep 0.1
      geometry "$wid"
      screen viewer
      # The demo world from the start pose: sky above the horizon, the runway below it.
      sky=$(pixel "$shots/viewer.png" $((gx + 200)) $((gy + 60)))
      ground=$(pixel "$shots/viewer.png" $((gx + 120)) $((gy + 360)))
      bar=$(pixel "$shots/viewer.png" $((gx + 390)) $((gy + 9)))
      read -r br bg bb <<<"$bar"
      # shellcheck disable=SC2086
      if is_sky $sky && is_runway $ground && [ "${br:-0}" -gt 200 ] && [ "${bb:-0}" -gt 200 ] &&
         [ "$bar" != "$sky" ]; then
        looks_right=yes
        break
      fi
    done
    [ -n "$looks_right" ] || fail "sky pixel $sky, runway pixel $ground, menu bar pixel $bar"
  fi
  [ -n "$pid" ] && expect_clean_exit Escape 3 4 press_escape
else
  fail "no window titled Tessaly appeared"
fi

# ---- 2: File > Exit with the mouse ----
scenario="File > Exit clicked"
if start_viewer; then
  sleep 0.5
  click_exit() {
    xdotool mousemove --window "$wid" 15 9 click 1   # "File" on the menu bar
    sleep 0.5
    shot file-menu
    xdotool mousemove --window "$wid" 30 76 click 1  # "Exit", third item under two separators
  }
  expect_clean_exit "File > Exit" 3 4 click_exit
else
  fail "no window titled Tessaly appeared"
fi

# ---- 3: Alt+F, then X, from the keyboard ----
scenario="Alt+F X"
if start_viewer; then
  sleep 0.5
  keyboard_exit() {
    xdotool key --clearmodifiers alt+f
    sleep 0.4
    xdotool key --clearmodifiers x
  }
  expect_clean_exit "Alt+F X" 3 4 keyboard_exit
else
  fail "no window titled Tessaly appeared"
fi

# ---- 4: the window's close request (Alt+F4: the window manager's close, or the window's own) ----
scenario="close request"
if start_viewer; then
  sleep 0.5
  close_window() { xdotool key --clearmodifiers alt+F4; }
  expect_clean_exit "closing the window" 3 4 close_window
else
  fail "no window titled Tessaly appeared"
fi

# ---- 5: minimised, the viewer draws nothing and its caption stands still ----
scenario="minimise"
caption_changes_within() {  # seconds: true when the caption changes in that time
  local first last deadline=$((SECONDS + $1))
  first=$(xdotool getwindowname "$wid" 2>/dev/null)
  while [ $SECONDS -lt $deadline ]; do
    sleep 0.2
    last=$(xdotool getwindowname "$wid" 2>/dev/null)
    [ "$last" != "$first" ] && return 0
  done
  return 1
}
if start_viewer; then
  if caption_changes_within 4; then
    xdotool windowminimize --sync "$wid" >/dev/null 2>&1
    sleep 0.5
    if caption_changes_within 2; then
      fail "the caption kept changing while the window was minimised"
    fi
    if [ -n "$pid" ]; then
      xdotool windowactivate --sync "$wid" >/dev/null 2>&1
      caption_changes_within 4 || fail "the caption did not change again after restoring"
    fi
  else
    echo "note: the frame rate held steady, so the minimise check says nothing"
  fi
  [ -n "$pid" ] && expect_clean_exit "Escape after restoring" 3 4 press_escape
else
  fail "no window titled Tessaly appeared"
fi

e2e_finish
