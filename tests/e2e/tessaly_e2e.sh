#!/usr/bin/env bash
# Drives the real viewer like a user under X (Xvfb in CI, with a window manager):
# its window appears as "Tessaly", the caption turns to "Tessaly : N FPS", the menu
# bar sits over the sky-blue client area, and Escape, File > Exit clicked with the
# mouse, Alt+F then X, and closing the window each end the process with exit code 0.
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
  failures=$((failures + 1))
  stop_viewer
}

start_viewer() {
  (cd "$workdir" && exec "$viewer") &
  pid=$!
  # The viewer's own window, not another program's of the same name.
  wid=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Tessaly' 2>/dev/null | head -1)
  [ -n "$wid" ]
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
    window_origin
    import -window root "$shots/viewer.png"
    sky=$(pixel "$shots/viewer.png" $((wx + 200)) $((wy + 200)))
    bar=$(pixel "$shots/viewer.png" $((wx + 390)) $((wy + 9)))
    [ "$sky" = "121,211,255" ] || fail "client area is $sky, not sky blue 121,211,255"
    IFS=, read -r br bg bb <<<"$bar"
    { [ "${br:-0}" -gt 200 ] && [ "${bb:-0}" -gt 200 ] && [ "$bar" != "$sky" ]; } || fail "menu bar pixel is $bar"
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

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
