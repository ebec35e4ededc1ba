#!/usr/bin/env bash
# Builds the tree and runs the whole test suite with CTest.
#   scripts/test.sh [--sanitize] [ctest arguments...]
# --sanitize builds in build-asan/ with AddressSanitizer and UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build"
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$root/build-asan"
  extra=(-DQX_SANITIZE=ON)
fi

jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON "${extra[@]}"
cmake --build "$build" -j "$jobs"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
