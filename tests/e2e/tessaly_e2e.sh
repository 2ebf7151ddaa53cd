#!/usr/bin/env bash
# Drives the real viewer like a user under X (Xvfb in CI, with a window manager):
# its window appears as "Tessaly", the caption turns to "Tessaly : N FPS", the menu
# bar sits over the sky-blue client area, and Escape, File > Exit clicked with the
# mouse, Alt+F then X, and closing the window each end the process with exit code 0;
# minimised, it stops drawing and its caption stands still until it is restored. (Where
# the start-up world is looked for is manners_e2e.sh's.)
#   tessaly_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
viewer=$1
shots=$2
mkdir -p "$shots"

# Without a display, bring one (and a window manager) for this run only.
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
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "  the viewer had already ended with exit code $?"
    pid=
  fi
  failures=$((failures + 1))
  stop_viewer
}

# The viewer opens Data/AnimLandscape.iwf beside it, as the build lays it out.
start_viewer() {
  (cd "$(dirname "$viewer")" && exec "$viewer" 2>"$workdir/viewer.log") &
  pid=$!
  # The viewer's own window, not another program's of the same name. A search can fail
  # outright when other programs' windows vanish while it looks, so it is repeated.
  local deadline=$((SECONDS + 30))
  wid=
  while [ $SECONDS -lt $deadline ]; do
    wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Tessaly' 2>/dev/null | head -1)
    [ -n "$wid" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# Waits up to $1 seconds for the viewer to end; its exit code is then in $exit_code.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
  wait "$pid"
  exit_code=$?
  pid=
  return 0
}

# Colour of one screen pixel of a screenshot, as "r,g,b".
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | tail -1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

window_origin() {
  eval "$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print "wx=" $4} /Absolute upper-left Y/ {print "wy=" $4}')"
}

# Does `action` (a function) until the viewer ends, at most three times: a window of
# another test may take the focus for a moment.
act_until_exit() {
  local action=$1
  for attempt in 1 2 3; do
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    sleep 0.2
    "$action"
    if wait_for_exit 4; then
      return 0
    fi
  done
  return 1
}

# ---- 1: caption, picture, Escape ----
scenario="caption and Escape"
if start_viewer; then
  title=$(xdotool getwindowname "$wid")
  case "$title" in
    Tessaly*) ;;
    *) fail "window title is '$title'" ;;
  esac
  caption=
  for _ in $(seq 1 50); do
    caption=$(xdotool getwindowname "$wid" 2>/dev/null)
    [[ "$caption" =~ ^Tessaly\ :\ [0-9]+\ FPS$ ]] && break
    sleep 0.1
  done
  if [[ "$caption" =~ ^Tessaly\ :\ [0-9]+\ FPS$ ]]; then
    echo "caption: $caption"
  else
    fail "caption never became 'Tessaly : N FPS' (last: '$caption')"
  fi
  if [ -n "$pid" ]; then
    # Other programs' windows may cover the viewer for a moment: raise it and look again.
    looks_right=
    for _ in 1 2 3; do
      xdotool windowactivate --sync "$wid" >/dev/null 2>&1
      sleep 0.3
      window_origin
      import -window root "$shots/viewer.png"
      # The demo world from the start pose: sky above the horizon, the runway below it.
      sky=$(pixel "$shots/viewer.png" $((wx + 200)) $((wy + 60)))
      ground=$(pixel "$shots/viewer.png" $((wx + 120)) $((wy + 360)))
      bar=$(pixel "$shots/viewer.png" $((wx + 390)) $((wy + 9)))
      IFS=, read -r sr sg sb <<<"$sky"
      IFS=, read -r gr gg gb <<<"$ground"
      IFS=, read -r br bg bb <<<"$bar"
      if [ "${sb:-0}" -gt 150 ] && [ "${sb:-0}" -gt "${sr:-0}" ] && [ "${gb:-255}" -lt 150 ] &&
         [ "${gr:-255}" -lt 150 ] && [ "${br:-0}" -gt 200 ] && [ "${bb:-0}" -gt 200 ] && [ "$bar" != "$sky" ]; then
        looks_right=yes
        break
      fi
    done
    [ -n "$looks_right" ] || fail "sky pixel $sky, runway pixel $ground, menu bar pixel $bar"
  fi
  if [ -n "$pid" ]; then
    press_escape() { xdotool key --clearmodifiers Escape; }
    if act_until_exit press_escape; then
      [ "$exit_code" -eq 0 ] && passes=$((passes + 1)) || fail "Escape ended with exit code $exit_code"
    else
      fail "Escape did not end the viewer"
    fi
  fi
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
    import -window root "$shots/file-menu.png"
    xdotool mousemove --window "$wid" 30 76 click 1  # "Exit", third item under two separators
  }
  if act_until_exit click_exit; then
    [ "$exit_code" -eq 0 ] && passes=$((passes + 1)) || fail "Exit ended with exit code $exit_code"
  else
    fail "File > Exit did not end the viewer"
  fi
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
  if act_until_exit keyboard_exit; then
    [ "$exit_code" -eq 0 ] && passes=$((passes + 1)) || fail "Alt+F X ended with exit code $exit_code"
  else
    fail "Alt+F X did not end the viewer"
  fi
else
  fail "no window titled Tessaly appeared"
fi

# ---- 4: the window's close request (Alt+F4: the window manager's close, or the window's own) ----
scenario="close request"
if start_viewer; then
  sleep 0.5
  close_window() { xdotool key --clearmodifiers alt+F4; }
  if act_until_exit close_window; then
    [ "$exit_code" -eq 0 ] && passes=$((passes + 1)) || fail "closing ended with exit code $exit_code"
  else
    fail "closing the window did not end the viewer"
  fi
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
  if [ -n "$pid" ]; then
    press_escape() { xdotool key --clearmodifiers Escape; }
    if act_until_exit press_escape; then
      [ "$exit_code" -eq 0 ] && passes=$((passes + 1)) || fail "Escape ended with exit code $exit_code"
    else
      fail "Escape did not end the viewer after restoring"
    fi
  fi
else
  fail "no window titled Tessaly appeared"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
