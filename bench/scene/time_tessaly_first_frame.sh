#!/usr/bin/env bash
# Times the real viewer from its launch to the first frame on screen that shows
# a world: more than a handful of colours in its window, not just the clear
# colour and the menu bar. Screenshots are polled, so the figure is accurate to
# about one screenshot (some tens of milliseconds); the in-process figure is
# bench_scene's StartUpToFirstFrame.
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

one_run() {
  local start window colours elapsed pid
  start=$(now_ms)
  (cd "$build" && exec ./tessaly) >/dev/null 2>&1 &
  pid=$!
  window=""
  while [ -z "$window" ]; do
    window=$(xdotool search --name '^Tessaly' 2>/dev/null | head -n 1 || true)
    if [ $(( $(now_ms) - start )) -gt 20000 ]; then
      stop "$pid"
      echo "no Tessaly window within 20 s" >&2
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

for _ in $(seq "$runs"); do
  ms=$(one_run) || exit 1
  echo "tessaly launch to first world frame: ${ms} ms"
done
