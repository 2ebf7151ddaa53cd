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
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
shots=$2
e2e_setup "$@"
keep_viewer_after_fail=yes

# The start pose looks along the runway: blue sky in the upper part, the grey runway at
# the bottom. Checked away from the menu bar and the runway's centre line.
shows_world() {
  local file=$1 w h
  read -r w h <<<"$(identify -format '%w %h' "$file" 2>/dev/null)"
  [ -n "${w:-}" ] || return 1
  sky=$(pixel "$file" $((w / 2)) $((h / 4)))
  runway=$(pixel "$file" $((w * 3 / 10)) $((h - h / 20)))
  echo "  sky $sky, runway $runway"
  # shellcheck disable=SC2086
  is_sky $sky && is_runway $runway
}

# A menu bar is light grey across the top rows; the world's sky is blue there.
has_menu_bar() {
  local r g b
  read -r r g b <<<"$(pixel "$1" $(( $(identify -format '%w' "$1") - 10 )) 9)"
  [ "${r:-0}" -gt 200 ] && [ "${b:-0}" -gt 200 ] && [ "$((b - r))" -lt 30 ]
}

# world_with_menu NAME: a shot of the window, which shows the world under its menu bar.
world_with_menu() {
  shot "$1"
  alive && shows_world "$shots/$1.png" && has_menu_bar "$shots/$1.png"
}

# windowed_world NAME: the window back at its 400 pixels' width, the world under its menu.
windowed_world() {
  geometry "$wid"
  [ "$gw" = 400 ] && world_with_menu "$1"
}

# fullscreen_world NAME: the window covers the display from its corner and shows the world
# with no menu bar.
fullscreen_world() {
  geometry "$wid"
  shot "$1"
  alive && [ "$gx" = 0 ] && [ "$gy" = 0 ] && [ "${gw:-0}" -ge 640 ] && [ "${gh:-0}" -ge 480 ] &&
    shows_world "$shots/$1.png" && ! has_menu_bar "$shots/$1.png"
}

open_change_device() {
  focus "$wid"
  press alt+f
  sleep 0.3
  press c
  sleep 1
}

scenario="start-up"
if ! start_viewer || ! wait_until_drawing; then
  fail "no window titled Tessaly drawing the world appeared"
  e2e_finish
fi
shot start
shows_world "$shots/start.png" && pass || fail "the start view does not show the world"

# ---- the dialog opens over the world, and Escape cancels ----
scenario="dialog opens"
open_change_device
shot dialog
# A dialog window of its own, titled with the caption, or the dialog's light panel drawn
# over the middle of the client area, where the sky was.
if dialog_window=$(find_window '^Direct3D Settings$' 2); then
  import -window "$dialog_window" "$shots/dialog-window.png" 2>/dev/null
  light=$(brightness "$shots/dialog-window.png")
  { alive && holds 'm > 0.5' m="$light"; } && pass ||
    fail "the dialog window is not a light panel (mean brightness $light)"
else
  read -r r g b <<<"$(pixel "$shots/dialog.png" 200 200)"
  { alive && [ "${r:-0}" -gt 200 ] && [ "${g:-0}" -gt 200 ] && [ "${b:-0}" -gt 200 ]; } && pass ||
    fail "no dialog over the world (centre pixel $r,$g,$b)"
fi

scenario="Cancel"
press Escape
sleep 1.5
{ window_gone '^Direct3D Settings$' 5 && wait_until 8 world_with_menu cancelled; } && pass ||
  fail "after Escape the dialog stayed, or the world or the menu bar is missing"

# ---- 4 samples: Multisample Type is the list labelled with an underlined M ----
scenario="4 samples"
open_change_device
press alt+m alt+Down
sleep 0.3
shot multisample-list
press Down Down Return
sleep 0.3
shot multisample-chosen
press Return
sleep 2
wait_until 8 windowed_world multisampled && pass ||
  fail "after OK with 4 samples the world or the menu bar is missing (window ${gw}x${gh})"

# ---- Fullscreen: the radio button labelled with an underlined F ----
scenario="Fullscreen"
open_change_device
press alt+f
sleep 0.3
shot fullscreen-chosen
press Return
sleep 2.5
wait_until 10 fullscreen_world fullscreen && pass ||
  fail "not a fullscreen world without menu: window ${gw}x${gh} at $gx,$gy"
screen fullscreen-screen

scenario="windowed again"
press shift+Return
sleep 2
wait_until 10 windowed_world windowed-again && pass ||
  fail "Shift+Enter did not bring the window with its menu back (${gw}x${gh})"

scenario="Escape quits"
press_escape() { xdotool key --clearmodifiers Escape; }
expect_clean_exit Escape 1 5 press_escape

e2e_finish
