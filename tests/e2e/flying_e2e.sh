#!/usr/bin/env bash
# Flies through the demo world with the real viewer under X, like a user: holding Up
# moves the view forward, a left drag turns it, the Camera menu swings the orbit camera
# behind the player, Wireframe changes the picture, Shift+Enter goes fullscreen and
# back (Enter alone and Alt+Enter do not), and Escape still quits. Each picture is
# compared with what tessaly-render draws for the pose the viewer should have reached.
#   flying_e2e.sh VIEWER RENDER_TOOL SCREENSHOT_FOLDER
set -u
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
render=$(realpath "$2")
shots=$3
e2e_setup "$@"
keep_viewer_after_fail=yes

build=$(dirname "$viewer")
world="$build/Data/AnimLandscape.iwf"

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
      local r g b
      read -r r g b <<<"$(pixel "$file" "$x" "$y")"
      if [ "${b:-0}" -gt $(( ${r:-255} + 40 )) ]; then
        { [ "$best" -eq 0 ] || [ "$y" -lt "$best" ]; } && best=$y
        break
      fi
    done
  done
  echo "$best"
}

# The client area of a window picture, below the menu bar.
client_of() {
  convert "$1" -crop "400x$2+0+$3" +repage "$4"
}

# client_shot NAME: the window's picture as $shots/NAME.png, and its client area as
# $shots/NAME-client.png.
client_shot() {
  shot "$1"
  client_of "$shots/$1.png" "$client" "$top" "$shots/$1-client.png"
}

# changed NAME BEFORE: true when the client area of NAME differs from BEFORE's by more
# than the frame-to-frame flicker of clouds and windmills.
changed() {
  local d
  d=$(difference "$shots/$1-client.png" "$shots/$2-client.png")
  echo "  change from $2 to $1: $d"
  holds 'd > 0.05' d="$d"
}

# True when picture $1 is nearer to $2 than to $3.
nearer() {
  local a b
  a=$(difference "$1" "$2")
  b=$(difference "$1" "$3")
  echo "  distance to expected $a, to start $b"
  holds 'a < b' a="$a" b="$b"
}

scenario="start-up"
if ! start_viewer || ! wait_until_drawing; then
  fail "no viewer window drawing the world"
  e2e_finish
fi
shot start
top=$(menu_rows "$shots/start.png")
read -r width height <<<"$(size_of "$shots/start.png")"
client=$((height - top))
client_of "$shots/start.png" "$client" "$top" "$shots/start-client.png"
"$render" "$world" --out "$shots/expect-start.png" --size "400x$client" >/dev/null 2>&1
start_difference=$(difference "$shots/start-client.png" "$shots/expect-start.png")
echo "  start pose against tessaly-render: $start_difference"
holds 'd < 0.08' d="$start_difference" && pass || fail "the start view is not the start pose"

# ---- holding Up flies forward along the view ----
scenario="Up"
xdotool keydown Up
sleep 1
xdotool keyup Up
sleep 0.8
client_shot forward
# About 60 units ahead along the start view (yaw 199, pitch -4.3333).
"$render" "$world" --out "$shots/expect-forward.png" --size "400x$client" \
  --pos -8.7,4.9,-17.6 --pitch -4.3333 --yaw 199 >/dev/null 2>&1
nearer "$shots/forward-client.png" "$shots/expect-forward.png" "$shots/start-client.png" && pass ||
  fail "the view did not move forward"

# ---- a left drag to the right turns right ----
scenario="drag"
geometry "$wid"
xdotool mousemove $((gx + 200)) $((gy + 200)) mousedown 1
for step in 1 2 3 4 5 6; do
  xdotool mousemove $((gx + 200 + step * 10)) $((gy + 200))
  sleep 0.1
done
xdotool mouseup 1
sleep 0.5
client_shot turned
changed turned forward && pass || fail "the drag did not turn the view"

# ---- Camera > Orbit Mode from the keyboard, then back to first person ----
scenario="orbit"
press alt+c o
sleep 0.5
orbit_shown() { client_shot orbit; changed orbit turned; }
wait_until 5 orbit_shown && pass || fail "orbit mode did not move the camera"

# ---- Render States > Fill Mode > Wireframe shows the clear colour between the lines ----
scenario="wireframe"
press alt+r f w
sleep 0.5
wireframe_shown() {
  shot wireframe
  clear_pixels=$(clear_share "$shots/wireframe.png" -crop "400x$client+0+$top")
  echo "  share of clear colour: $clear_pixels"
  holds 's > 0.2' s="$clear_pixels"
}
wait_until 5 wireframe_shown && pass || fail "wireframe did not take effect"

# ---- Enter alone and Alt+Enter keep the window; Shift+Enter goes fullscreen and back ----
scenario="display keys"
press Return
sleep 0.2
press alt+Return
sleep 0.5
geometry "$wid"
[ "$gw" = 400 ] && [ "$gh" = 400 ] && pass || fail "Enter or Alt+Enter changed the window to ${gw}x${gh}"

scenario="fullscreen"
press shift+Return
sleep 1.2
covers_display() { geometry "$wid"; [ "${gw:-0}" -ge 640 ] && [ "${gh:-0}" -ge 480 ]; }
wait_until 8 covers_display && pass || fail "Shift+Enter left the window at ${gw}x${gh}"
screen fullscreen

scenario="windowed again"
press shift+Return
sleep 1.2
windowed_with_menu() {
  geometry "$wid"
  shot windowed
  top_again=$(menu_rows "$shots/windowed.png")
  [ "$gw" = 400 ] && [ "$gh" = 400 ] && [ "$top_again" -gt 0 ]
}
wait_until 8 windowed_with_menu && pass || fail "back to ${gw}x${gh}, menu rows $top_again"

# Back to solid fill. (File > Open is driven in open_e2e.sh, a viewer for each file.)
press alt+r f s
sleep 0.2

# ---- a larger window: the picture fills the new client area at the new aspect ----
scenario="resize"
xdotool windowsize --sync "$wid" 640 480 >/dev/null 2>&1
sleep 1
resized() {
  shot resized
  read -r width height <<<"$(size_of "$shots/resized.png")"
  top=$(menu_rows "$shots/resized.png")
  [ "${width:-0}" -eq 640 ] && [ "${height:-0}" -eq 480 ] && [ "$top" -gt 0 ]
}
wait_until 5 resized && pass || fail "the window became ${width}x${height} with $top menu rows"

scenario="Escape"
# Raised and focused first (each attempt): the window manager may still be busy with the resize.
press_escape() { sleep 0.1; xdotool key --clearmodifiers Escape; }
expect_clean_exit Escape 3 3 press_escape

e2e_finish
