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
# Files that refer to other files: an HLS playlist with its segment (the fuzz entry
# reads what follows the marker line as the segment seg.ts beside the playlist), one
# whose segments lie outside its folder, an ffconcat script and a stream description.
{
  printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\nseg.ts\n#EXT-X-ENDLIST\n'
  printf '#TOVANTA-SEGMENT\n'
  cat "$out/mpeg2_mp2.ts"
} >"$out/playlist_with_segment.m3u8"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\n../seg.ts\n#EXTINF:0.4,\n/etc/hostname\n#EXT-X-ENDLIST\n' \
  >"$out/playlist_outside.m3u8"
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nsub/../../variant.m3u8\n' >"$out/playlist_master.m3u8"
printf 'ffconcat version 1.0\nfile seg.ts\nfile ../seg.ts\n' >"$out/concat_script.ffconcat"
printf 'v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n' >"$out/stream.sdp"
