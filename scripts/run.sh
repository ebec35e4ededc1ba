#!/usr/bin/env bash
# Builds the client and starts it in build/run/ (its working directory),
# with the local server (account service and shared IM service) beside it.
# A second run while the first one is up (or `run.sh --second`) starts
# another client in build/run2/ against the same servers, so that two users
# (a teacher and a student) work side by side on one machine.
# Without a display it runs under Xvfb. Other arguments go to the client.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

second=""
if [ "${1:-}" = "--second" ]; then
  second=1
  shift
fi
port="${QX_DEV_PORT:-47650}"
im_port="${QX_IM_PORT:-47651}"
if [ -z "$second" ] && (exec 3<>"/dev/tcp/127.0.0.1/$im_port") 2>/dev/null; then
  echo "run.sh: a local server is already up: starting a second client in build/run2/"
  second=1
fi

# What the run needs and nothing more: the client, the local server and the
# speaker test's sound file (qx_test_sound makes it next to the client). The
# tests, benchmarks and the end-to-end twin are scripts/test.sh's to build;
# a fresh clone starts after about a third of the full build. Both scripts
# configure build/ alike (scripts/test.sh's plain build: warnings as errors,
# -O2 -g), so neither compiles again what the other has built.
run_targets=(qxclient qxdevserver qx_test_sound)
if [ -z "$second" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON \
    -DQX_LEAN_BUILD=OFF -DQX_UNITY=OFF -DQX_BUILD_BENCH=ON
  cmake --build "$build" -j "$(nproc)" --target "${run_targets[@]}"
fi

run="$build/run"
[ -n "$second" ] && run="$build/run2"
mkdir -p "$run"
cd "$run"

# The speaker test plays "test.mp3" from the working directory; the build
# makes it next to the client.
if [ -f "$build/src/test.mp3" ]; then
  cp -f "$build/src/test.mp3" "$run/test.mp3"
fi

# Live stream server (nginx with its RTMP module, tools/rtmp): started here
# as the user, in the foreground, beside the account server. Its address
# goes into "internet.ini" as "streamUrl", so the client carries lessons'
# streams over it instead of within the process. QX_RTMP_PORT changes the
# port, QX_RTMP_PUBLISH_NET adds a network (e.g. 192.168.1.0/24) whose
# machines may publish; QX_RTMP_HOST is the address written for the client
# (another machine's server, then none is started here).
rtmp_pid=""
rtmp_port="${QX_RTMP_PORT:-1935}"
rtmp_host="${QX_RTMP_HOST:-}"
start_rtmp() {
  local nginx module prefix load allow
  nginx="$(command -v nginx || true)"
  [ -x "$nginx" ] || nginx=/usr/sbin/nginx
  if [ ! -x "$nginx" ]; then
    echo "run.sh: nginx is missing (scripts/setup.sh installs it); streams stay within each program"
    return 1
  fi
  if [[ "$("$nginx" -V 2>&1 || true)" == *rtmp-module* ]]; then
    load=""
  else
    module="/usr/lib/nginx/modules/ngx_rtmp_module.so"
    if [ ! -f "$module" ]; then
      echo "run.sh: nginx's RTMP module is missing (libnginx-mod-rtmp); streams stay within each program"
      return 1
    fi
    load="load_module $module;"
  fi
  prefix="$run/rtmp"
  mkdir -p "$prefix"
  allow=""
  if [ -n "${QX_RTMP_PUBLISH_NET:-}" ]; then
    if [[ ! "$QX_RTMP_PUBLISH_NET" =~ ^[0-9./]+$ ]]; then
      echo "run.sh: QX_RTMP_PUBLISH_NET is not an IPv4 network" >&2
      return 1
    fi
    allow="            allow publish $QX_RTMP_PUBLISH_NET;"
  fi
  sed -e "s#@LOAD_MODULE@#$load#" -e "s#@PREFIX@#$prefix#g" -e "s#@LISTEN@#$rtmp_port#" \
      -e "s#@PUBLISH_ALLOW@#$allow#" "$root/tools/rtmp/nginx-rtmp.conf.in" > "$prefix/nginx.conf"
  "$nginx" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" -g 'daemon off;' &
  rtmp_pid=$!
  return 0
}
if [ -n "$rtmp_host" ] && [[ ! "$rtmp_host" =~ ^[A-Za-z0-9.-]+$ ]]; then
  echo "run.sh: QX_RTMP_HOST is not a host name or address" >&2
  rtmp_host=""
elif [ -z "$rtmp_host" ] && [ -n "$second" ]; then
  if (exec 3<>"/dev/tcp/127.0.0.1/$rtmp_port") 2>/dev/null; then
    rtmp_host=127.0.0.1
  fi
elif [ -z "$rtmp_host" ]; then
  # A second program on this machine (teacher and student) shares the
  # server the first one started.
  if (exec 3<>"/dev/tcp/127.0.0.1/$rtmp_port") 2>/dev/null || start_rtmp; then
    rtmp_host=127.0.0.1
  fi
fi
stream_line=""
if [ -n "$rtmp_host" ]; then
  stream_line="streamUrl=rtmp://$rtmp_host:$rtmp_port/live"
fi

# Local server (tools/devserver): the account service and the IM service
# that every client on this machine shares; started here by the first run.
# Its IM data has the service's own account, whose notices (system messages
# of type 100) open the notification popup: the client trusts only the
# accounts "serviceAccounts" names.
service_line="serviceAccounts=qxservice"
devserver_pid=""
cleanup() {
  [ -n "$devserver_pid" ] && kill "$devserver_pid" 2>/dev/null
  [ -n "$rtmp_pid" ] && kill "$rtmp_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT
if [ -n "$second" ]; then
  printf '[General]\nport=%s\nhost=127.0.0.1\nimHost=127.0.0.1\nimPort=%s\n%s\n%s\n' "$port" "$im_port" "$service_line" "$stream_line" > internet.ini
elif [ -x "$build/tools/devserver/qxdevserver" ]; then
  "$build/tools/devserver/qxdevserver" --port "$port" --im-port "$im_port" &
  devserver_pid=$!
  printf '[General]\nport=%s\nhost=127.0.0.1\nimHost=127.0.0.1\nimPort=%s\n%s\n%s\n' "$port" "$im_port" "$service_line" "$stream_line" > internet.ini
elif [ -n "$stream_line" ]; then
  printf '[General]\n%s\n' "$stream_line" > internet.ini
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no DISPLAY, starting the client under Xvfb"
  exec_cmd=(xvfb-run -a "$build/src/qxclient" "$@")
else
  exec_cmd=("$build/src/qxclient" "$@")
fi
"${exec_cmd[@]}"
