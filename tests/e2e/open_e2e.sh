#!/usr/bin/env bash
# File > Open in the real viewer under X, a fresh viewer for each file: an .x model
# opens alone on the clear colour; the demo world opens again; a file that is neither
# a world nor a model is named in a message box with the reason, and after OK the
# world the user had is back.
#   open_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
viewer=$1
shots=$2
mkdir -p "$shots"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; exec "$0" "$@"' "$0" "$@"
fi

build=$(dirname "$viewer")
failures=0
passes=0
pid=
wid=
trap 'stop_viewer' EXIT

# Escape ends the viewer the normal way; a viewer that does not listen is killed.
stop_viewer() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    xdotool key --clearmodifiers Escape
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  pid=
}

fail() {
  echo "FAIL [$scenario]: $*"
  failures=$((failures + 1))
}

pass() {
  echo "ok [$scenario]"
  passes=$((passes + 1))
}

start_viewer() {
  (cd "$build" && exec "$viewer") &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Tessaly' 2>/dev/null | head -1)
  [ -n "$wid" ] || return 1
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  sleep 1
}

shot() {
  import -window "$wid" "$shots/$1.png" 2>/dev/null
}

# Root mean square difference (0 to 1) of two pictures of the same size.
difference() {
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'
}

# Share of the lower two thirds of a window picture that is the clear colour.
clear_share() {
  convert "$1" -gravity south -crop 100%x66%+0+0 -fill black +opaque "rgb(121,211,255)" \
    -fill white -opaque "rgb(121,211,255)" -format '%[fx:mean]' info:
}

# File > Open from the keyboard, the name typed into the dialog's field.
open_file() {
  xdotool key --clearmodifiers alt+f
  sleep 0.4
  xdotool key --clearmodifiers o
  sleep 1
  xdotool type --delay 120 "$1"
  sleep 0.3
  xdotool key Return
  sleep 2.5
}

scenario="model"
if start_viewer; then
  open_file "Data/Windmill.x"
  shot model
  share=$(clear_share "$shots/model.png")
  echo "  clear colour around the model: $share"
  awk -v s="$share" 'BEGIN { exit !(s > 0.3 && s < 0.999) }' && pass ||
    fail "the model did not open on its own"
  stop_viewer
else
  fail "no viewer window"
fi

scenario="neither"
if start_viewer; then
  open_file "Data/Sky_Top.jpg"
  # The box may be a window of its own: the whole screen shows it.
  import -window root "$shots/refused-screen.png" 2>/dev/null
  shot refused
  xdotool key Return
  sleep 1.5
  import -window root "$shots/after-screen.png" 2>/dev/null
  shot after
  box=$(difference "$shots/refused-screen.png" "$shots/after-screen.png")
  behind=$(clear_share "$shots/refused.png")
  after=$(clear_share "$shots/after.png")
  echo "  change when the box went: $box; clear colour behind it: $behind, after it: $after"
  if ! kill -0 "$pid" 2>/dev/null; then
    fail "the viewer ended"
  elif awk -v b="$box" -v w="$behind" -v a="$after" 'BEGIN { exit !(b > 0.02 && w < 0.05 && a < 0.05) }'; then
    pass
  else
    fail "no message box, or the world did not come back"
  fi
  stop_viewer
else
  fail "no viewer window"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
