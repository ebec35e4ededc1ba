#!/usr/bin/env bash
# Builds the client and starts it in build/run/ (its working directory).
# Without a display it runs under Xvfb. Arguments go to the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

run="$build/run"
mkdir -p "$run"
cd "$run"

# The speaker test plays "test.mp3" from the working directory; the build
# makes it next to the client.
if [ -f "$build/src/test.mp3" ]; then
  cp -f "$build/src/test.mp3" "$run/test.mp3"
fi

# Local account server: started here once it is built (tools/devserver).
devserver_pid=""
if [ -x "$build/tools/devserver/qxdevserver" ]; then
  port="${QX_DEV_PORT:-47650}"
  "$build/tools/devserver/qxdevserver" --port "$port" &
  devserver_pid=$!
  printf '[General]\nport=%s\nhost=127.0.0.1\n' "$port" > internet.ini
  trap '[ -n "$devserver_pid" ] && kill "$devserver_pid" 2>/dev/null || true' EXIT
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no DISPLAY, starting the client under Xvfb"
  exec_cmd=(xvfb-run -a "$build/src/qxclient" "$@")
else
  exec_cmd=("$build/src/qxclient" "$@")
fi
"${exec_cmd[@]}"
