#!/usr/bin/env bash
# Files whose colour description holds numbers no standard defines (205): an MPEG-2
# sequence display extension carries them into the stream's parameters unchecked, in a
# program stream, Matroska and MP4.
# Usage: colour_numbers_out_of_range.sh OUTDIR [FFMPEG]
set -euo pipefail
out=${1:?usage: colour_numbers_out_of_range.sh OUTDIR [FFMPEG]}
ffmpeg=${2:-ffmpeg}
mkdir -p "$out"
for ext in mpg mkv mp4; do
  "$ffmpeg" -v error -y -f lavfi -i testsrc=s=160x120:r=25:d=1 -f lavfi -i sine=d=1 -shortest \
    -c:v mpeg2video -color_primaries 205 -color_trc 205 -colorspace 205 -color_range 2 \
    -c:a mp2 "$out/colour205.$ext"
done
