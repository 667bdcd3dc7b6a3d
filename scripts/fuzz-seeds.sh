#!/usr/bin/env bash
# Makes the fuzz seed corpus with the ffmpeg tool: tiny clips (64x48, a few frames, a
# fifth of a second of sound) in the containers and codecs users feed the converter.
# Usage: scripts/fuzz-seeds.sh OUTDIR [FFMPEG]
set -euo pipefail
out=${1:?usage: fuzz-seeds.sh OUTDIR [FFMPEG]}
ffmpeg=${2:-ffmpeg}
mkdir -p "$out"
video=(-f lavfi -i testsrc2=s=64x48:r=10:d=0.4)
audio=(-f lavfi -i sine=f=440:r=8000:d=0.4)
both=("${video[@]}" "${audio[@]}" -shortest)
make() {  # make NAME ARGS...
  local name=$1; shift
  "$ffmpeg" -nostdin -v error -y "$@" -fflags +bitexact -map_metadata -1 "$out/$name"
}
make mpeg4_aac.mp4   "${both[@]}" -c:v mpeg4 -g 2 -c:a aac -b:a 16k
make h264_aac.mp4    "${both[@]}" -c:v libx264 -preset ultrafast -g 2 -c:a aac -b:a 16k
make xvid_mp3.avi    "${both[@]}" -c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 8k
make mjpeg_pcm.avi   "${both[@]}" -c:v mjpeg -q:v 20 -c:a pcm_s16le
make h264_vorbis.mkv "${both[@]}" -c:v libx264 -preset ultrafast -g 2 -c:a libvorbis
make flv1_mp3.flv    "${both[@]}" -c:v flv1 -c:a libmp3lame -ar 11025 -b:a 8k
make tone.mp3        "${audio[@]}" -c:a libmp3lame -b:a 8k
make tone.wav        "${audio[@]}" -c:a pcm_s16le
make mpeg2_mp2.ts    "${both[@]}" -c:v mpeg2video -g 2 -c:a mp2 -ar 16000 -b:a 32k
# The ffmpeg tool has no AMR-NB encoder: the 3GP seed carries AAC.
make h263_aac.3gp    "${both[@]}" -s 128x96 -c:v h263 -c:a aac -b:a 16k
make wmv2_wma.wmv    "${both[@]}" -c:v wmv2 -c:a wmav2 -b:a 32k
