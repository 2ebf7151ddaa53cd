#!/usr/bin/env bash
# File > Open in the real viewer under X, a fresh viewer for each file: an .x model
# opens alone on the clear colour; a file that is neither a world nor a model is named
# in a message box with the reason, and after OK the world the user had is back.
#   open_e2e.sh VIEWER SCREENSHOT_FOLDER
set -u
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
shots=$2
e2e_setup "$@"

# Share of the lower two thirds of a window picture that is the clear colour.
lower_clear_share() { clear_share "$1" -gravity south -crop 100%x66%+0+0; }

# File > Open from the keyboard, the name typed into the dialog's field.
open_file() {
  press alt+f
  sleep 0.1
  press o
  sleep 0.7
  xdotool type --delay 120 "$1"
  sleep 0.3
  xdotool key Return
  sleep 2.5
}

scenario="model"
if start_viewer && wait_until_drawing; then
  open_file "Data/Windmill.x"
  shot model
  share=$(lower_clear_share "$shots/model.png")
  echo "  clear colour around the model: $share"
  holds 's > 0.3 && s < 0.999' s="$share" && pass ||
    fail "the model did not open on its own"
  stop_viewer
else
  fail "no viewer window"
fi

scenario="neither"
if start_viewer && wait_until_drawing; then
  open_file "Data/Sky_Top.jpg"
  # The box may be a window of its own: the whole screen shows it.
  screen refused-screen
  shot refused
  xdotool key Return
  sleep 1.5
  screen after-screen
  shot after
  box=$(difference "$shots/refused-screen.png" "$shots/after-screen.png")
  behind=$(lower_clear_share "$shots/refused.png")
  after=$(lower_clear_share "$shots/after.png")
  echo "  change when the box went: $box; clear colour behind it: $behind, after it: $after"
  if ! alive; then
    fail "the viewer ended"
  elif holds 'b > 0.02 && w < 0.05 && a < 0.05' b="$box" w="$behind" a="$after"; then
    pass
  else
    fail "no message box, or the world did not come back"
  fi
  stop_viewer
else
  fail "no viewer window"
fi

e2e_finish
