#!/usr/bin/env bash
# The viewer as a desktop program, driven like a user under X (Xvfb in CI, with a window
# manager): Ctrl+C and SIGTERM end it with exit code 0; started from another folder it
# still finds its start-up world (beside the executable); a copy with no world anywhere
# says where it looked and exits 1; `tessaly FILE` opens FILE; missing, directory and
# garbage files, unknown options and a missing display each get their message and exit
# code, shown in a message box too when a desktop launcher asks for it; minimised, it idles instead of spinning; installed under a prefix, it starts on
# the installed world; a file dropped on the window opens.
#   manners_e2e.sh VIEWER SCREENSHOT_FOLDER INSTALLED_DATA_FOLDER XDND_DROP
set -u
. "$(dirname "$(readlink -f "$0")")/e2e_harness.sh"
viewer=$1
shots=$2
installed=$3
xdnd_drop=$(realpath "$4")
e2e_setup "$@"
build=$(dirname "$viewer")

# run_to_end SECONDS PROGRAM [ARG]...: runs a start that must end by itself; sets
# $exit_code and leaves stderr in $workdir/viewer.log.
run_to_end() {
  local seconds=$1
  shift
  (cd "$workdir" && exec "$@" >"$workdir/viewer.out" 2>"$workdir/viewer.log") &
  pid=$!
  wait_for_exit "$seconds"
}

# upper_sky NAME: the colour in the upper part of the window's client area, from a
# screenshot $shots/NAME.png taken now.
upper_sky() {
  geometry "$wid"
  screen "$1"
  pixel "$shots/$1.png" $((gx + 200)) $((gy + 60))
}

# shows_sky NAME: true when that screenshot shows sky there; raised and looked at again
# up to three times, since a window manager may still be placing the window.
shows_sky() {
  local _
  for _ in 1 2 3; do
    focus "$wid"
    sleep 0.3
    # shellcheck disable=SC2046
    is_sky $(upper_sky "$1") && return 0
  done
  return 1
}

# ---- 1, 2: Ctrl+C (SIGINT) and SIGTERM end the run through the quit message ----
for signal in INT TERM; do
  scenario="SIG$signal"
  if start_viewer; then
    sleep 0.5
    expect_clean_exit "SIG$signal" 1 5 kill -s "$signal" "$pid"
  else
    fail "no window titled Tessaly appeared"
  fi
done

# ---- 3: started from another folder, the world beside the executable is found ----
scenario="another folder"
if launch "$workdir" "$viewer"; then
  if shows_sky another-folder; then
    expect_clean_exit Ctrl+C 1 5 kill -s INT "$pid"
  else
    fail "the window shows no sky (see another-folder.png)"
  fi
else
  fail "no window appeared when started from $workdir"
fi

# A copy of the viewer alone in a folder: no world beside it.
mkdir -p "$workdir/alone" "$workdir/world" "$workdir/folder"
cp "$viewer" "$workdir/alone/tessaly"
cp "$build"/Data/* "$workdir/world/"

# ---- 4: no start-up world anywhere: the places tried on stderr, exit code 1 ----
scenario="no world"
if [ -e "$installed/Data/AnimLandscape.iwf" ]; then
  echo "note: $installed holds an installed world, so the no-world check says nothing"
elif run_to_end 20 "$workdir/alone/tessaly"; then
  log=$(cat "$workdir/viewer.log")
  if [ "$exit_code" -ne 1 ]; then
    fail "ended with exit code $exit_code"
  elif ! grep -qF "$workdir/Data/AnimLandscape.iwf" <<<"$log" ||
       ! grep -qF "$workdir/alone/Data/AnimLandscape.iwf" <<<"$log" ||
       ! grep -qF "$installed/Data/AnimLandscape.iwf" <<<"$log"; then
    fail "stderr does not name the three places tried"
  else
    pass
  fi
else
  fail "the viewer kept running without a world"
fi

# ---- 5: tessaly FILE opens FILE instead of the start-up world ----
scenario="tessaly FILE"
if launch "$workdir" "$workdir/alone/tessaly" "$workdir/world/AnimLandscape.iwf"; then
  if shows_sky named-file; then
    expect_clean_exit SIGTERM 1 5 kill -s TERM "$pid"
  else
    fail "the named world is not shown (see named-file.png)"
  fi
else
  fail "no window appeared for the named file"
fi

# ---- 6: command lines that end at once, each with its message and exit code ----
head -c 300 /dev/urandom >"$workdir/garbage.iwf"
while IFS='|' read -r what code pattern args; do
  scenario=$what
  # shellcheck disable=SC2086
  if run_to_end 20 "$viewer" $args; then
    output=$(cat "$workdir/viewer.out" "$workdir/viewer.log")
    if [ "$exit_code" -ne "$code" ]; then
      fail "exit code $exit_code, expected $code"
    elif ! grep -qE "$pattern" <<<"$output"; then
      fail "output does not match '$pattern': $output"
    else
      pass
    fi
  else
    fail "did not end"
  fi
done <<EOF
--help|0|^usage: tessaly .*FILE|--help
--version|0|^tessaly [0-9]+\.[0-9]+|--version
unknown option|2|unknown option '--frobnicate'|--frobnicate
two files|2|unexpected argument|a.iwf b.iwf
missing file|1|cannot open $workdir/missing.iwf: no such file|$workdir/missing.iwf
directory|1|cannot open $workdir/folder: is a directory|$workdir/folder
garbage|1|cannot open $workdir/garbage.iwf: not an IWF world: .*; not an X file: |$workdir/garbage.iwf
EOF

# ---- 6b: started from a desktop launcher (no terminal), a failed start also says why in
# a message box; the run ends once it is closed ----
scenario="error dialog"
if ! grep -qx 'Exec=tessaly --error-dialogs %f' "$(dirname "$(readlink -f "$0")")/../../tools/desktop/tessaly.desktop"; then
  fail "the desktop entry does not ask for message boxes"
fi
(cd "$workdir" && exec "$viewer" --error-dialogs "$workdir/missing.iwf" 2>"$workdir/viewer.log") &
pid=$!
# The box may come from a helper process of the viewer's and has its title only as UTF-8,
# which xdotool's search does not match: looked for by its title in the window tree (this
# display is the test's own, and nothing else of the viewer's is open).
box_window() { box=$(xwininfo -root -tree 2>/dev/null | awk '/ "Tessaly": / {print $1; exit}'); [ -n "$box" ]; }
if wait_until 20 box_window; then
  screen error-dialog
  focus "$box"
  xdotool key Return
  if ! wait_for_exit 10; then
    fail "Return on the message box did not end the run"
    stop_viewer
  elif [ "$exit_code" -ne 1 ]; then
    fail "exit code $exit_code, expected 1"
  elif ! grep -qF "tessaly: cannot open $workdir/missing.iwf: no such file" "$workdir/viewer.log"; then
    fail "stderr lost the message: $(cat "$workdir/viewer.log")"
  else
    pass
  fi
else
  fail "no message box appeared (exit code ${exit_code:-none})"
  alive && stop_viewer
fi

# ---- 7: no display: the message, exit code 1 ----
scenario="no display"
(cd "$build" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$viewer" 2>"$workdir/viewer.log") &
pid=$!
if wait_for_exit 20; then
  if [ "$exit_code" -ne 1 ]; then
    fail "exit code $exit_code"
  elif ! grep -qxF "tessaly: no display found (set DISPLAY or WAYLAND_DISPLAY)" "$workdir/viewer.log"; then
    fail "no message"
  else
    pass
  fi
else
  fail "the viewer kept running without a display"
fi

# ---- 8: minimised, the viewer idles ----
scenario="minimised idles"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
if start_viewer; then
  xdotool windowminimize --sync "$wid" >/dev/null 2>&1
  sleep 0.5
  before=$(cpu_ticks)
  sleep 2
  after=$(cpu_ticks)
  ticks=$(getconf CLK_TCK)
  # A spinning loop uses the whole two seconds; one that waits for messages hardly any.
  used=$(((after - before) * 100 / ticks))
  echo "minimised: ${used} centiseconds of CPU in 2 s"
  if [ "$used" -gt 60 ]; then
    fail "used $used centiseconds of CPU in 2 s while minimised"
  else
    expect_clean_exit Ctrl+C 1 5 kill -s INT "$pid"
  fi
else
  fail "no window titled Tessaly appeared"
fi

# ---- 9: installed under a prefix of its own, the viewer starts on the installed world ----
scenario="installed"
prefix=$workdir/prefix
if cmake --install "$build" --prefix "$prefix" >"$workdir/install.log" 2>&1; then
  missing=
  for file in bin/tessaly bin/tessaly-render bin/tessaly-inspect bin/tessaly-make-demo \
              share/tessaly/Data/AnimLandscape.iwf share/applications/tessaly.desktop \
              share/icons/hicolor/32x32/apps/tessaly.png; do
    [ -e "$prefix/$file" ] || missing="$missing $file"
  done
  if [ -n "$missing" ]; then
    fail "not installed:$missing"
  elif launch "$workdir" "$prefix/bin/tessaly"; then
    expect_clean_exit Ctrl+C 1 5 kill -s INT "$pid"
  else
    fail "the installed viewer showed no window"
  fi
else
  fail "cmake --install failed: $(tail -3 "$workdir/install.log")"
fi

# ---- 10: a file dropped on the window opens as File > Open opens it ----
# The demo world and its models without their images: the same shapes, untextured under a
# white sky.
scenario="drop"
mkdir -p "$workdir/bare"
cp "$build/Data/AnimLandscape.iwf" "$build/Data/AnimLandscape.x" "$build/Data/Windmill.x" "$workdir/bare/"
if start_viewer; then
  shows_sky before-drop
  if "$xdnd_drop" "$wid" "$workdir/bare/AnimLandscape.iwf" 2>"$workdir/drop.log"; then
    sleep 1
    read -r sr sg sb <<<"$(upper_sky after-drop)"
    if [ "${sr:-0}" -gt 220 ] && [ "${sg:-0}" -gt 220 ] && [ "${sb:-0}" -gt 220 ]; then
      expect_clean_exit Ctrl+C 1 5 kill -s INT "$pid"
    else
      fail "the dropped world is not shown (sky pixel $sr,$sg,$sb; see after-drop.png)"
    fi
  else
    fail "the drop was not taken: $(cat "$workdir/drop.log")"
  fi
else
  fail "no window titled Tessaly appeared"
fi

e2e_finish
