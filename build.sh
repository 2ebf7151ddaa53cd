#!/usr/bin/env bash
# Sets up a Debian 12 machine for Tessaly, builds it, and either starts the viewer
# on the generated demo world or runs every test.
#   ./build.sh run    install what is missing, build, start the viewer in build/Data
#   ./build.sh test   install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
jobs=$(nproc)

packages=(
  g++ cmake pkg-config
  libsdl2-dev libimgui-dev fonts-dejavu-core libstb-dev zlib1g-dev libmeshoptimizer-dev libgl-dev libegl-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick openbox mesa-utils
  assimp-testmodels libassimp-dev
  clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local line="apt-get install -y -o DPkg::Lock::Timeout=600 ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Tessaly needs these Debian packages. Run as root:" >&2
    echo "  apt-get update && $line" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq -o DPkg::Lock::Timeout=600
  apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}"
}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# The viewer opens Data/AnimLandscape.iwf relative to where it starts: the build folder.
run_viewer() {
  configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cd build
  exec ./tessaly
}

run_tests() {
  configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # One X server with a window manager (fullscreen switching needs one) for the whole run.
  export SDL_AUDIODRIVER=dummy
  # Unit tests run in parallel. Tests with windows run one at a time: a window that takes
  # the focus makes another test's fullscreen device lost, and end-to-end tests drive
  # windows with real input.
  (cd build && ctest -L unit -j"$jobs" --output-on-failure --timeout 300)
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
    'openbox >/dev/null 2>&1 & sleep 0.5; cd build && ctest -L gl --output-on-failure --timeout 300'

  # The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer. Among them the
  # tools' command-line table runs tessaly-render, tessaly-inspect and tessaly-make-demo of this
  # build, so a leak or memory fault in any tool fails the run too.
  configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON -DTESSALY_UNIT_ONLY=ON
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -L unit -j"$jobs" --output-on-failure --timeout 600)

  # Short, bounded runs of the fuzz targets.
  if [ -x tools/fuzz/run-short.sh ] && command -v clang++ >/dev/null; then
    TESSALY_FUZZ_SECONDS=${TESSALY_FUZZ_SECONDS:-20} tools/fuzz/run-short.sh
  fi
}

install_missing
case "$mode" in
  run) run_viewer ;;
  test) run_tests ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
