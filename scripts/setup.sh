#!/usr/bin/env bash
# Installs what the build, the tests and the client need (Debian 12).
# Safe to run twice: it only updates and installs when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite qtkeychain-qt5-dev
  protobuf-compiler libprotobuf-dev
  libboost-dev libboost-thread-dev
  libjsoncpp-dev libmupdf-dev
  libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libjpeg-dev libfreetype-dev zlib1g-dev mupdf-tools libreoffice-impress-nogui
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libpulse-dev libv4l-dev libxcb1-dev libxcb-shape0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei xvfb xauth python3-pil
  xdotool openbox
  nginx-light libnginx-mod-rtmp ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "setup.sh: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
