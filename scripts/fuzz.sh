#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) in build-fuzz/
# and runs each for a set time, after replaying the checked-in corpus:
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# AUTOUNPACK_FUZZ_JOBS=2 runs two targets at a time. What a run finds lands
# in build-fuzz/findings/; add the input to fuzz/corpus/<target>/ once fixed.
# Exits non-zero when a corpus input or a new one fails.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/setup.sh"
install_missing "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds="${1:-60}"
shift || true
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DAUTOUNPACK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$top"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
# The test archives seed the archive targets besides their own corpus.
extra_seeds() {
  case "$1" in
  fuzz_lzh_archive) echo "$top/tests/data/lzh" ;;
  fuzz_cab_archive) echo "$top/tests/data/cab" ;;
  fuzz_zip_archive) echo "$top/tests/data/zip" ;;
  esac
}

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local target="$1" binary="$build/bin/$1" seeds="$top/fuzz/corpus/$1"
  local log="$build/logs/$1.log" work="$build/corpus/$1"
  mkdir -p "$work"
  # Every checked-in input once: a regression on a known input fails here.
  if ! "$binary" -runs=0 "$seeds" >"$log.replay" 2>&1; then
    echo "$target: a checked-in input fails (see $log.replay)"
    return 1
  fi
  # shellcheck disable=SC2046
  if ! "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$work" "$seeds" $(extra_seeds "$target") >"$log" 2>&1; then
    echo "$target: FOUND A FAULT (see $log and $build/findings/)"
    return 1
  fi
  # "#runs DONE cov: .. ft: .. corp: .. exec/s: ..": coverage and speed at the end.
  local final
  final="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+/\1 runs, /' || true)"
  echo "$target: ${seconds}s: $final"
}

jobs="${AUTOUNPACK_FUZZ_JOBS:-1}"
failed=0
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
