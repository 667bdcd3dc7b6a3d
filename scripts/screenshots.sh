#!/usr/bin/env bash
# Runs the guided tour (tools/screenshot_tour.cpp) on a private X server (Xvfb): it
# adds three clips, trims one and converts for a few seconds, and saves pictures of the
# main window, the trim dialog and the progress dialog (with its live preview) as PNG
# files in docs/.
# Usage: scripts/screenshots.sh   (TOVANTA_SCREENSHOTS_BIN=path/to/tovanta-screenshots
#        to use another build)
set -euo pipefail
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
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$bin" "$docs" "$work/out" \
  "$work/holiday.mp4" "$work/colour bars.avi" "$work/fractal.mkv"
cd "$OLDPWD"
ls -l docs/main-window.png docs/trim-dialog.png docs/progress-dialog.png
