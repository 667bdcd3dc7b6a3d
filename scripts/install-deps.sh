#!/usr/bin/env bash
# Installs the Debian packages that Tovanta needs to build, run and test.
# Usage: scripts/install-deps.sh [--test] [--ci]
#   --test adds the test and benchmark tools; --ci adds those and the sanitizer and fuzz
#   tool chain of .ci/run (clang 14 with its libFuzzer and sanitizer runtimes).
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
      libsdl1.2-dev libopencore-amrnb-dev
      qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
      libgl-dev fonts-wqy-microhei xdg-utils
      help2man)
test=0 ci=0
for arg in "$@"; do
  case "$arg" in
    --test) test=1 ;;
    --ci) test=1 ci=1 ;;
    *) echo "usage: $0 [--test] [--ci]" >&2; exit 2 ;;
  esac
done
if ((test)); then
  # parallel: the batch peer of bench/run.sh (ffmpeg run by GNU parallel) and, with OpenSSH,
  # rsync, Slurm and munge, the scale-out tests (tests/scaleout).
  pkgs+=(libgtest-dev googletest ffmpeg xvfb xauth x11-utils libx11-dev time parallel
         dpkg-dev appstream desktop-file-utils file dbus weston qt6-wayland lintian
         openssh-client openssh-server rsync procps slurmctld slurmd slurm-client munge)
fi
if ((ci)); then
  pkgs+=(clang-14 libclang-rt-14-dev llvm-14)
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
