#!/usr/bin/env bash
# Short, bounded runs of every libFuzzer target; CI calls this after the tests.
#
# Convention for fuzz targets (any area may add one):
#   - Name: fuzz_<area> (fuzz_iwf, fuzz_xfile, fuzz_texture, ...), built only
#     when TESSALY_BUILD_FUZZ is ON and the compiler is clang, linked with
#     -fsanitize=fuzzer,address,undefined, and put in <build>/fuzz/
#     (RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz).
#   - Seeds: made by the area's own writer at build time into
#     <build>/fuzz/fuzz_<area>.seeds/ (a custom command running a small seed
#     program; see tests/iwf/CMakeLists.txt). Nothing is checked in.
#   - Registration: the target and its seed target join the aggregate target
#     fuzz_all:
#         if(NOT TARGET fuzz_all)
#           add_custom_target(fuzz_all)
#         endif()
#         add_dependencies(fuzz_all fuzz_<area> fuzz_<area>_seeds)
#   - This build folder compiles every library with -fsanitize=fuzzer-no-link
#     (plus ASan and UBSan), so a target only links its area's library.
#
# The targets run side by side, each for TESSALY_FUZZ_SECONDS (default 45; inputs up to
# TESSALY_FUZZ_MAX_LEN bytes, default 65536) from its seeds, new
# inputs going to <build>/fuzz/corpus/fuzz_<area>/. Any finding (crash, leak,
# sanitizer report, timeout, out-of-memory) fails the script; its input is
# kept in <build>/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${TESSALY_FUZZ_SECONDS:-45}
build=${TESSALY_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${TESSALY_FUZZ_BUILD_JOBS:-$(nproc)}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTESSALY_BUILD_FUZZ=ON -DTESSALY_UNIT_ONLY=ON -DTESSALY_BUILD_BENCH=OFF >/dev/null

targets=$(cmake --build "$build" --target help)
if ! grep -qw fuzz_all <<<"$targets"; then
  echo "run-short.sh: no fuzz targets configured"
  exit 0
fi
cmake --build "$build" --target fuzz_all -j"$jobs"

fuzz_dir=$build/fuzz
mkdir -p "$fuzz_dir/artifacts"

# One bounded run of a target from its seeds; its log in <build>/fuzz/<target>.log.
fuzz_one() {
  local target=$1 name seeds corpus
  name=$(basename "$target")
  seeds=$fuzz_dir/$name.seeds
  corpus=$fuzz_dir/corpus/$name
  mkdir -p "$corpus" "$seeds"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    "$target" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="${TESSALY_FUZZ_MAX_LEN:-65536}" -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/artifacts/$name-" >"$fuzz_dir/$name.log" 2>&1
}

# The targets run at the same time: each is bounded by its own time, so the whole run
# takes one target's time rather than the sum.
names=()
pids=()
for target in "$fuzz_dir"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  name=$(basename "$target")
  echo "== $name: ${seconds}s from $(ls "$fuzz_dir/$name.seeds" 2>/dev/null | wc -l) seeds"
  fuzz_one "$target" &
  names+=("$name")
  pids+=($!)
done

status=0
failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "$name:"
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$fuzz_dir/$name.log" | tail -n 2 || true
  else
    echo "$name: FINDING (see $fuzz_dir/$name.log and $fuzz_dir/artifacts/)"
    tail -n 40 "$fuzz_dir/$name.log"
    failed=$((failed + 1))
    status=1
  fi
done
echo "fuzz: $((${#names[@]} - failed)) passed, $failed failed"
exit $status
