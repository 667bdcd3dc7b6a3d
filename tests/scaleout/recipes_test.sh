#!/usr/bin/env bash
# The other recipes of docs/scale-out.md, as written there: GNU parallel on one host with a
# job log, and over ssh without a shared folder (each file copied to a loopback host,
# converted there, its output copied back beside the source, the host's copies removed).
# Usage: recipes_test.sh TOVANTA_CLI FFMPEG FFPROBE SSHD
set -euo pipefail
cli=$1 ffmpeg=$2 ffprobe=$3 sshd=$4
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" recipes
use_cli_by_name "$cli"  # the recipes call it by name

# A folder of sources in two levels, names with spaces and other letters.
lib=$work/in
mkdir -p "$lib/sub dir"
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a aac "$work/clip.mkv"
sources=("a.mkv" "b c.mkv" "sub dir/猫 d.mkv" "sub dir/e.mkv")
for s in "${sources[@]}"; do cp "$work/clip.mkv" "$lib/$s"; done

# Checks that each source has one 2 s MP4 at the given place and that nothing else is there.
check_outputs() {  # folder, then the expected outputs relative to it
  local folder=$1 f d
  shift
  for f in "$@"; do
    [[ -f $folder/$f ]] || fail "$folder/$f is missing"
    d=$("$ffprobe" -v error -show_entries format=duration -of csv=p=0 "$folder/$f")
    awk -v d="$d" 'BEGIN { exit !(d > 1.8 && d < 2.2) }' || fail "$folder/$f lasts $d s"
  done
}

# GNU parallel on one host, into one output folder (sources of different folders have
# different names here).
cd "$lib"
find "$lib" -name '*.mkv' -print0 >"$work/files.list"
parallel -0 -a "$work/files.list" -j 4 --joblog "$work/convert.log" --resume-failed \
  tovanta-cli -q --json -j 1 -o "$work/out" {} >"$work/one-host.json"
check_outputs "$work/out" a.mp4 "b c.mp4" "猫 d.mp4" e.mp4
[[ $(ls -A "$work/out" | wc -l) -eq 4 ]] || fail "one host: $(ls -A "$work/out")"
[[ $(grep -c '"status":"converted"' "$work/one-host.json") -eq 4 ]] || fail "one host: $(cat "$work/one-host.json")"

# Over ssh to two hosts without a shared folder.
start_hosts 2
printf '%s\n' 2/h1 2/h2 >"$work/hosts"
cd "$lib"
find . -name '*.mkv' -printf '%P\0' >"$work/rel.list"
RSYNC_OLD_ARGS=1 parallel -0 -a "$work/rel.list" --ssh "ssh -F $work/ssh_config" --sshloginfile "$work/hosts" \
  --joblog "$work/transfer.log" --workdir "$work/remote-work" --transferfile {} --return {.}.mp4 --cleanup \
  tovanta-cli -q --json -j 1 -o {//} {} >"$work/transfer.json" || fail "the transfer run failed: $(cat "$work/transfer.log")"
check_outputs "$lib" a.mp4 "b c.mp4" "sub dir/猫 d.mp4" "sub dir/e.mp4"
[[ $(find "$lib" -type f | wc -l) -eq 8 ]] || fail "beside the sources: $(find "$lib" -type f)"
[[ $(grep -c '"status":"converted"' "$work/transfer.json") -eq 4 ]] || fail "transfer: $(cat "$work/transfer.json")"
# Each file went to a host and came back; nothing stays there.
awk -F'\t' 'NR > 1 && ($5 == 0 || $6 == 0) { exit 1 }' "$work/transfer.log" || fail "a task sent or received nothing"
[[ -z $(find "$work/remote-work" -type f 2>/dev/null) ]] || fail "left on the hosts: $(find "$work/remote-work" -type f)"
echo "one host: 4 files; without a shared folder over 2 hosts: 4 files sent, converted, returned, cleaned up;" \
  "$((SECONDS - started)) s"
