#!/usr/bin/env bash
# Builds the tree and runs the whole test suite with CTest.
#   scripts/test.sh [--sanitize | --tsan] [ctest arguments...]
# --sanitize builds in build-asan/ with AddressSanitizer (leak checks on) and
# UBSan; --tsan builds in build-tsan/ with ThreadSanitizer, for example
#   scripts/test.sh --tsan -R 'test_(communicationwithserver|imtool|platform_nim|platform_zegoavkit|platform_audio|platform_camera|form|classhall|e2e|tsan_selftest)'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build"
# The plain build also compiles the benchmarks, so that a change that breaks
# one fails here; scripts/bench.sh runs them (optimised, in build-bench/).
extra=(-DQX_BUILD_BENCH=ON)
case "${1:-}" in
  --sanitize)
    shift
    build="$root/build-asan"
    extra=(-DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF)
    ;;
  --tsan)
    shift
    build="$root/build-tsan"
    extra=(-DQX_TSAN=ON -DQX_BUILD_BENCH=OFF)
    ;;
esac

# CI builds with the cheaper test flags (QX_LEAN_BUILD in CMakeLists.txt);
# QX_LEAN_BUILD=ON|OFF in the environment chooses by hand.
if [ "${CI:-}" = true ]; then lean="${QX_LEAN_BUILD:-ON}"; else lean="${QX_LEAN_BUILD:-OFF}"; fi

# The lean sanitizer builds compile the sources in batches (QX_UNITY). The
# plain build never does: it compiles every source on its own, as
# scripts/run.sh and a newcomer's scripts/test.sh do, so that a missing
# include that a batch would hide (an earlier source of the batch brought the
# header in) fails CI too.
unity=OFF
if [ "$build" != "$root/build" ]; then unity="$lean"; fi

jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON -DQX_LEAN_BUILD="$lean" \
  -DQX_UNITY="$unity" "${extra[@]}"
cmake --build "$build" -j "$jobs"
# Many tests spend their time waiting on sockets and timers, so a small
# machine runs more tests than it has cores (at least 4 at once).
test_jobs=$(( jobs > 4 ? jobs : 4 ))
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$test_jobs" "$@"
