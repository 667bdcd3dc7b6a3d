#!/usr/bin/env bash
# Installs the Debian packages that Tovanta needs to build, run and test.
# Usage: scripts/install-deps.sh [--test]   (--test adds the test and benchmark tools)
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
      libsdl1.2-dev libopencore-amrnb-dev
      qt6-base-dev libgl-dev fonts-wqy-microhei xdg-utils
      help2man)
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=(libgtest-dev googletest ffmpeg xvfb xauth x11-utils libx11-dev time
         dpkg-dev appstream desktop-file-utils file)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
