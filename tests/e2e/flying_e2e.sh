#!/usr/bin/env bash
# Flies through the demo world with the real viewer under X, like a user: holding Up
# moves the view forward, a left drag turns it, the Camera menu swings the orbit camera
# behind the player, Wireframe changes the picture, Shift+Enter goes fullscreen and
# back (Enter alone and Alt+Enter do not), and Escape still quits. Each picture is
# compared with what tessaly-render draws for the pose the viewer should have reached.
#   flying_e2e.sh VIEWER RENDER_TOOL SCREENSHOT_FOLDER
set -u
viewer=$1
render=$2
shots=$3
mkdir -p "$shots"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'openbox >/dev/null 2>&1 & sleep 0.5; exec "$0" "$@"' "$0" "$@"
fi

build=$(dirname "$viewer")
world="$build/Data/AnimLandscape.iwf"
failures=0
passes=0
pid=
wid=
trap 'stop_viewer' EXIT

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

# The window's picture.
shot() {
  import -window "$wid" "$shots/$1.png" 2>/dev/null
}

size_of() {
  identify -format '%w %h' "$1" 2>/dev/null
}

# Rows of the menu bar at the top of a picture: the client area starts at the first row
# where the sky shows (blue well above red). Several columns are read, since a cloud, the
# sun or a model may cover any one of them.
menu_rows() {
  local file=$1 x y best=0
  for x in 120 200 280 360; do
    for y in $(seq 0 40); do
      local p
      p=$(convert "$file" -crop "1x1+$x+$y" -depth 8 txt:- | tail -1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/')
      set -- $p
      if [ "$3" -gt $(( $1 + 40 )) ]; then
        { [ "$best" -eq 0 ] || [ "$y" -lt "$best" ]; } && best=$y
        break
      fi
    done
  done
  echo "$best"
}

# Root mean square difference (0 to 1) of two pictures of the same size.
difference() {
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'
}

# The client area of a window picture, below the menu bar.
client_of() {
  convert "$1" -crop "400x$2+0+$3" +repage "$4"
}

# True when picture $1 is nearer to $2 than to $3.
nearer() {
  local a b
  a=$(difference "$1" "$2")
  b=$(difference "$1" "$3")
  echo "  distance to expected $a, to start $b"
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(a < b) }'
}

scenario="start-up"
if ! start_viewer; then
  fail "no viewer window"
  echo "$passes passed, $failures failed"
  exit 1
fi
shot start
top=$(menu_rows "$shots/start.png")
read -r width height <<<"$(size_of "$shots/start.png")"
client=$((height - top))
client_of "$shots/start.png" "$client" "$top" "$shots/start-client.png"
"$render" "$world" --out "$shots/expect-start.png" --size "400x$client" >/dev/null 2>&1
start_difference=$(difference "$shots/start-client.png" "$shots/expect-start.png")
echo "  start pose against tessaly-render: $start_difference"
awk -v d="$start_difference" 'BEGIN { exit !(d < 0.08) }' && pass || fail "the start view is not the start pose"

# ---- holding Up flies forward along the view ----
scenario="Up"
xdotool keydown Up
sleep 1
xdotool keyup Up
sleep 0.8
shot forward
client_of "$shots/forward.png" "$client" "$top" "$shots/forward-client.png"
# About 60 units ahead along the start view (yaw 199, pitch -4.3333).
"$render" "$world" --out "$shots/expect-forward.png" --size "400x$client" \
  --pos -8.7,4.9,-17.6 --pitch -4.3333 --yaw 199 >/dev/null 2>&1
nearer "$shots/forward-client.png" "$shots/expect-forward.png" "$shots/start-client.png" && pass ||
  fail "the view did not move forward"

# ---- a left drag to the right turns right ----
scenario="drag"
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 200)) $((Y + 200)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((X + 200 + step * 10)) $((Y + 200))
  sleep 0.1
done
xdotool mouseup 1
sleep 0.5
shot turned
client_of "$shots/turned.png" "$client" "$top" "$shots/turned-client.png"
d=$(difference "$shots/turned-client.png" "$shots/forward-client.png")
echo "  change from the drag: $d"
awk -v d="$d" 'BEGIN { exit !(d > 0.05) }' && pass || fail "the drag did not turn the view"

# ---- Camera > Orbit Mode from the keyboard, then back to first person ----
scenario="orbit"
xdotool key --clearmodifiers alt+c
sleep 0.3
xdotool key --clearmodifiers o
sleep 0.8
shot orbit
client_of "$shots/orbit.png" "$client" "$top" "$shots/orbit-client.png"
d=$(difference "$shots/orbit-client.png" "$shots/turned-client.png")
echo "  change from orbit mode: $d"
awk -v d="$d" 'BEGIN { exit !(d > 0.05) }' && pass || fail "orbit mode did not move the camera"

# ---- Render States > Fill Mode > Wireframe shows the clear colour between the lines ----
scenario="wireframe"
xdotool key --clearmodifiers alt+r
sleep 0.3
xdotool key --clearmodifiers f
sleep 0.3
xdotool key --clearmodifiers w
sleep 0.8
shot wireframe
clear_pixels=$(convert "$shots/wireframe.png" -crop "400x$client+0+$top" -fill black +opaque "rgb(121,211,255)" \
  -fill white -opaque "rgb(121,211,255)" -format '%[fx:mean]' info:)
echo "  share of clear colour: $clear_pixels"
awk -v s="$clear_pixels" 'BEGIN { exit !(s > 0.2) }' && pass || fail "wireframe did not take effect"

# ---- Enter alone and Alt+Enter keep the window; Shift+Enter goes fullscreen and back ----
scenario="display keys"
xdotool key --clearmodifiers Return
sleep 0.5
xdotool key --clearmodifiers alt+Return
sleep 0.8
read -r w h <<<"$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')"
[ "$w" = 400 ] && [ "$h" = 400 ] && pass || fail "Enter or Alt+Enter changed the window to ${w}x${h}"

scenario="fullscreen"
xdotool key --clearmodifiers shift+Return
sleep 1.5
read -r w h <<<"$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')"
import -window root "$shots/fullscreen.png" 2>/dev/null
{ [ "${w:-0}" -ge 640 ] && [ "${h:-0}" -ge 480 ]; } && pass || fail "Shift+Enter left the window at ${w}x${h}"

scenario="windowed again"
xdotool key --clearmodifiers shift+Return
sleep 1.5
read -r w h <<<"$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')"
shot windowed
top_again=$(menu_rows "$shots/windowed.png")
{ [ "$w" = 400 ] && [ "$h" = 400 ] && [ "$top_again" -gt 0 ]; } && pass ||
  fail "back to ${w}x${h}, menu rows $top_again"

# Back to solid fill. (File > Open is driven in open_e2e.sh, a viewer for each file.)
xdotool key --clearmodifiers alt+r
sleep 0.3
xdotool key --clearmodifiers f
sleep 0.3
xdotool key --clearmodifiers s
sleep 0.5

# ---- a larger window: the picture fills the new client area at the new aspect ----
scenario="resize"
xdotool windowsize --sync "$wid" 640 480 >/dev/null 2>&1
sleep 1
shot resized
read -r width height <<<"$(size_of "$shots/resized.png")"
top=$(menu_rows "$shots/resized.png")
if [ "${width:-0}" -eq 640 ] && [ "${height:-0}" -eq 480 ] && [ "$top" -gt 0 ]; then
  pass
else
  fail "the window became ${width}x${height} with $top menu rows"
fi

scenario="Escape"
# Raised and focused first: the window manager may still be busy with the resize.
for attempt in 1 2 3; do
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1
  sleep 0.3
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || break
done
if kill -0 "$pid" 2>/dev/null; then
  fail "Escape did not end the viewer"
else
  wait "$pid"
  code=$?
  pid=
  [ "$code" -eq 0 ] && pass || fail "exit code $code"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
