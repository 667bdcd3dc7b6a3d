#!/usr/bin/env bash
# Runs the guided tour (tools/screenshot_tour.cpp) on a private X server (Xvfb): it
# adds three clips, trims one and converts for a few seconds, and saves pictures of the
# main window, the trim dialog and the progress dialog (with its live preview) as PNG
# files in docs/.
# Usage: scripts/screenshots.sh [--wayland] [scale]   (TOVANTA_SCREENSHOTS_BIN=path/to/
#        tovanta-screenshots to use another build)
# A scale other than 1 (e.g. 2) runs the windows with QT_SCALE_FACTOR=<scale> and
# writes docs/<name>@<scale>x.png instead. --wayland runs the tour on a private headless
# weston instead (scripts/with-weston.sh), where the window paints the preview itself,
# and keeps only the progress dialog, as docs/wayland-preview.png.
set -euo pipefail
wayland=0
if [[ ${1:-} == --wayland ]]; then
  wayland=1
  shift
fi
scale="${1:-1}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
bin="${TOVANTA_SCREENSHOTS_BIN:-build/tovanta-screenshots}"
[[ -x "$bin" ]] || scripts/build.sh

work="/tmp/tovanta-demo-$$"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
clip() { ffmpeg -nostdin -loglevel error -y "$@"; }
# The first clip is long enough for the progress dialog to stay open a while.
clip -f lavfi -i testsrc2=size=640x360:rate=25:duration=120 -f lavfi -i sine=frequency=440:duration=120 \
     -c:v mpeg4 -q:v 4 -c:a aac -shortest "$work/holiday.mp4"
clip -f lavfi -i smptebars=size=320x240:rate=25:duration=8 -f lavfi -i sine=frequency=660:duration=8 \
     -c:v mpeg4 -c:a mp3 -shortest "$work/colour bars.avi"
clip -f lavfi -i mandelbrot=size=320x240:rate=25 -t 6 -c:v mpeg4 "$work/fractal.mkv"

mkdir -p docs
docs="$PWD/docs"
[[ "$bin" = /* ]] || bin="$PWD/$bin"
export HOME="$work"   # the default output folder and Qt's settings stay in the scratch folder
cd "$work"            # no skin file here: the plain common look
pictures="$work/pictures"
mkdir -p "$pictures"
suffix=""
if [[ "$scale" != 1 ]]; then
  export QT_SCALE_FACTOR="$scale"
  suffix="@${scale}x"
fi
files=("$work/holiday.mp4" "$work/colour bars.avi" "$work/fractal.mkv")
if ((wayland)); then
  "$docs/../scripts/with-weston.sh" "$bin" "$pictures" "$work/out" "${files[@]}"
  cd "$OLDPWD"
  mv "$pictures/progress-dialog.png" "docs/wayland-preview$suffix.png"
  ls -l "docs/wayland-preview$suffix.png"
  exit 0
fi
xvfb-run -a -s "-screen 0 3000x2400x24 -dpi 96" "$bin" "$pictures" "$work/out" "${files[@]}"
cd "$OLDPWD"
for name in main-window trim-dialog progress-dialog about-box; do
  mv "$pictures/$name.png" "docs/$name$suffix.png"
  ls -l "docs/$name$suffix.png"
done
