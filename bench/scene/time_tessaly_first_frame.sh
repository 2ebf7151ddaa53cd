#!/usr/bin/env bash
# Times the real viewer from its launch to the first frame on screen that shows
# a world: more than a handful of colours in its window, not just the clear
# colour and the menu bar. Screenshots are polled, so the figure is accurate to
# about one screenshot (some tens of milliseconds); the in-process figure is
# bench_scene's StartUpToFirstFrame. Each run of the viewer is paired with a run of
# minimal_first_frame (an SDL2 + OpenGL window and one frame) timed the same way,
# in turn first, and the ratio of each pair is printed: goal at most 3.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/scene/time_tessaly_first_frame.sh [BUILD_DIR] [RUNS]
# Needs xdotool and imagemagick. Exit 1 when no world frame appears within 20 s.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT

now_ms() { date +%s%3N; }

# The viewer turns SIGTERM into a quit message it may not act on at once.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 20); do
    kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# one_run PROGRAM TITLE: milliseconds from launching PROGRAM (in the build folder) to
# a frame of many colours in its window named TITLE...
one_run() {
  local start window colours elapsed pid
  start=$(now_ms)
  (cd "$build" && exec "$1") >/dev/null 2>&1 &
  pid=$!
  window=""
  while [ -z "$window" ]; do
    window=$(xdotool search --name "$2" 2>/dev/null | head -n 1 || true)
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then
      stop "$pid"
      echo "no $2 window within 20 s" >&2
      return 1
    fi
  done
  while :; do
    if import -window "$window" "$shot" 2>/dev/null; then
      colours=$(convert "$shot" -format '%k' info: 2>/dev/null || echo 0)
      if [ "$colours" -gt 64 ]; then
        elapsed=$(( $(now_ms) - start ))
        break
      fi
    fi
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then
      stop "$pid"
      echo "the window showed no world within 20 s" >&2
      return 1
    fi
  done
  stop "$pid"
  echo "$elapsed"
}

minimal=./bench/scene/minimal_first_frame
ratios=()
for run in $(seq "$runs"); do
  if [ $(( run % 2 )) -eq 1 ]; then
    ms=$(one_run ./tessaly '^Tessaly') || exit 1
    base=$(one_run "$minimal" '^Minimal first frame') || exit 1
  else
    base=$(one_run "$minimal" '^Minimal first frame') || exit 1
    ms=$(one_run ./tessaly '^Tessaly') || exit 1
  fi
  ratio=$(awk -v a="$ms" -v b="$base" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  ratios+=("$ratio")
  echo "tessaly launch to first world frame: ${ms} ms; minimal SDL2 + GL program: ${base} ms; ratio ${ratio} (goal <= 3)"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "median ratio over ${runs} pairs: ${median}"
