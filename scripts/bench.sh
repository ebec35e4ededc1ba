#!/usr/bin/env bash
# Builds the benchmark programs (Release, in build-bench/) and runs each one;
# every program prints its ratios against the bare library (or, for absolute
# targets such as the search keystroke, its "target" line) beside the target.
#   scripts/bench.sh [benchmark arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

summary=()
for program in "$build"/bench/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  out="$(QT_QPA_PLATFORM=offscreen "$program" --benchmark_color=false "$@")"
  echo "$out"
  while IFS= read -r line; do
    summary+=("$(basename "$program"): ${line}")
  done < <(grep -E '^(ratio|target) ' <<<"$out" || true)
done

echo
echo "== ratios (ours / bare library) and targets"
printf '%s\n' "${summary[@]}"
