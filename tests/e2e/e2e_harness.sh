# Shared by the end-to-end scripts, which source it and keep only their own checks:
#   . "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
#   viewer=$1
#   shots=$2
#   e2e_setup "$@"
# A script names each check in $scenario, counts it with pass or fail, and ends with
# e2e_finish, whose exit code is what ctest sees. The viewer under test is $viewer; the
# screenshots go to the folder $shots.
# shellcheck shell=bash

failures=0
passes=0
scenario="setup"
pid=
wid=
workdir=
exit_code=
# The colour the viewer clears to, where no geometry covers the picture.
clear_colour="rgb(121,211,255)"
# A failed check stops the viewer, so the next check starts from a fresh one. A script whose
# checks follow one viewer through a sequence sets this to yes to go on with it instead.
keep_viewer_after_fail=

# ---- display, tools, clean-up ----

# on_own_display SIZE PROGRAM [ARG]...: PROGRAM on an X display of its own (SIZE as
# 1280x1024) with a window manager, which fullscreen, minimising and dialog placement need.
# The manager has claimed the screen before PROGRAM starts, so the first window is managed.
on_own_display() {
  local size=$1
  shift
  xvfb-run -a -s "-screen 0 ${size}x24" sh -c '
    openbox >/dev/null 2>&1 &
    for _ in $(seq 1 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
    exec "$0" "$@"' "$@"
}

# e2e_require TOOL...: a missing tool is a failed run with its name, not a check that
# quietly compares empty output.
e2e_require() {
  local tool missing=
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
  done
  [ -z "$missing" ] && return 0
  echo "FAIL [setup]: missing tools:$missing" >&2
  exit 1
}

# e2e_setup "$@" (the script's own arguments): without a display the script runs again on
# one of its own, so it works from a terminal and from ctest alike; with one, it gets the
# screenshot folder, the viewer as an absolute path (it is started from other folders), a
# scratch folder and a trap that stops the viewer and removes the folder however it ends.
e2e_setup() {
  if [ -z "${DISPLAY:-}" ]; then
    e2e_require xvfb-run openbox xprop
    on_own_display 1280x1024 "$0" "$@"
    exit $?
  fi
  e2e_require xdotool xwininfo import convert compare identify
  mkdir -p "$shots"
  viewer=$(realpath "$viewer")
  workdir=$(mktemp -d)
  trap 'stop_viewer; rm -rf "$workdir"' EXIT
}

# The count and the exit code: a run that checked nothing did not pass either.
e2e_finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ] && [ "$passes" -gt 0 ] && exit 0
  exit 1
}

# ---- counting ----

pass() {
  echo "ok [$scenario]"
  passes=$((passes + 1))
}

# fail MESSAGE: counted, with what the viewer wrote to stderr and, when it has already
# ended, its exit code, since a crash explains most failures that follow it.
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
  [ "$keep_viewer_after_fail" = yes ] || stop_viewer
  return 0
}

# holds EXPRESSION NAME=VALUE...: an awk comparison of measured numbers. A value that is
# missing (a tool that printed nothing) makes it false rather than comparing as text.
holds() {
  local expression=$1 binding
  shift
  local assignments=()
  for binding in "$@"; do
    [ -n "${binding#*=}" ] || return 1
    assignments+=(-v "$binding")
  done
  awk "${assignments[@]}" "BEGIN { exit !($expression) }"
}

# ---- the viewer's process ----

alive() { [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; }

# stop_viewer: SIGTERM, which the viewer turns into its quit message; one that does not
# listen within three seconds is killed, so no run leaves a viewer behind.
stop_viewer() {
  if alive; then
    kill "$pid" 2>/dev/null
    local _
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  pid=
}

# launch FOLDER PROGRAM [ARG]...: starts PROGRAM in FOLDER, stderr to $workdir/viewer.log,
# and waits up to 30 s for its own visible window titled Tessaly, which it then raises
# and focuses. False when no window came or the program ended first.
launch() {
  local folder=$1
  shift
  (cd "$folder" && exec "$@" 2>"$workdir/viewer.log") &
  pid=$!
  wid=$(find_window '^Tessaly' 30) || return 1
  focus "$wid"
}

# The viewer opens Data/AnimLandscape.iwf beside it, as the build lays it out.
start_viewer() { launch "$(dirname "$viewer")" "$viewer"; }

# wait_for_exit SECONDS: true when the viewer ended in that time; its exit code is then
# in $exit_code.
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

# act_until_exit ATTEMPTS SECONDS COMMAND...: focuses the viewer and runs COMMAND until
# the viewer ends, waiting SECONDS after each attempt; true when it ended.
act_until_exit() {
  local attempts=$1 seconds=$2 _
  shift 2
  for _ in $(seq 1 "$attempts"); do
    alive || return 1
    focus "$wid"
    "$@"
    wait_for_exit "$seconds" && return 0
  done
  return 1
}

# expect_clean_exit WHAT ATTEMPTS SECONDS COMMAND...: one check that COMMAND (Escape, a
# menu, a signal) ends the viewer with exit code 0.
expect_clean_exit() {
  local what=$1
  shift
  if ! act_until_exit "$@"; then
    fail "$what did not end the viewer"
  elif [ "$exit_code" -ne 0 ]; then
    fail "$what ended with exit code $exit_code"
  else
    pass
  fi
}

# wait_until SECONDS COMMAND...: true as soon as COMMAND is, tried every 0.2 s. For what
# the viewer does at its own pace (a new device, a switch to or from fullscreen), where a
# fixed pause alone is too short on a loaded machine. Callers keep the pause they had as
# the least wait, so nothing is looked at sooner than before.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# ---- windows ----

# find_window NAME SECONDS: prints the viewer's visible window whose name matches NAME,
# waiting up to SECONDS. The search is repeated, since it can fail outright when other
# programs' windows vanish while it looks; only the viewer's own windows count.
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

# window_gone NAME SECONDS: true once no visible window of the viewer matches NAME.
window_gone() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt "$deadline" ]; do
    [ -z "$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_caption PATTERN SECONDS: true once the viewer's caption matches the extended
# regular expression PATTERN; the last caption read is in $caption either way.
wait_for_caption() {
  local deadline=$((SECONDS + $2))
  caption=
  while :; do
    caption=$(xdotool getwindowname "$wid" 2>/dev/null)
    [[ "$caption" =~ $1 ]] && return 0
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# The caption shows a frame rate once the viewer has presented frames for a second: the
# world is loaded and drawn, which a fixed pause after the window appears only hopes for.
wait_until_drawing() { wait_for_caption '^Tessaly : [0-9]+ FPS$' 15; }

# focus WID: raised and given the keys, with a moment for the window manager to agree.
focus() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  sleep 0.2
}

# geometry WID: gx, gy (the client area's top left on the screen) and gw, gh (its size).
geometry() {
  eval "$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {print "gx=" $4} /Absolute upper-left Y/ {print "gy=" $4}
                                            /Width:/ {print "gw=" $2} /Height:/ {print "gh=" $2}')"
}

# press KEY...: each key with the modifiers the test itself holds cleared, and a pause
# after it for the menu or dialog it opens.
press() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.3
  done
}

# ---- pictures ----

# shot NAME: the viewer's window, menu bar and dialogs drawn in it included, as $shots/NAME.png.
shot() { import -window "$wid" "$shots/$1.png" 2>/dev/null; }

# screen NAME: the whole screen, windows of the viewer's own included, as $shots/NAME.png.
screen() { import -window root "$shots/$1.png" 2>/dev/null; }

# pixel FILE X Y: the colour of one pixel of a picture as "r g b", 0 to 255.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | tail -1 |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}

# is_sky R G B and is_runway R G B: the demo world's start pose, blue sky above and the
# grey runway below. A colour that could not be read is neither.
is_sky() { [ "${3:-0}" -gt 150 ] && [ "${3:-0}" -gt "${1:-255}" ]; }
is_runway() { [ "${3:-255}" -lt 150 ] && [ "${1:-255}" -lt 150 ]; }

# brightness FILE [X Y W H]: mean grey level (0 to 1) of a picture, or of the W x H
# region at X, Y of it.
brightness() {
  local crop=()
  [ $# -ge 5 ] && crop=(-crop "$4x$5+$2+$3")
  convert "$1" "${crop[@]}" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null
}

# difference A B: root mean square difference (0 to 1) of two pictures of the same size.
difference() {
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/'
}

# clear_share FILE [CROP]...: the share (0 to 1) of a picture, or of the part the convert
# options CROP select, that is the clear colour.
clear_share() {
  local file=$1
  shift
  convert "$file" "$@" -fill black +opaque "$clear_colour" -fill white -opaque "$clear_colour" \
    -format '%[fx:mean]' info: 2>/dev/null
}
