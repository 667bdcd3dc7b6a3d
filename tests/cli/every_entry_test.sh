#!/usr/bin/env bash
# Converts a one-second clip once for every entry of every list of every type (the
# other lists at their defaults) and checks that each output exists and decodes without
# an error. Usage: every_entry_test.sh TOVANTA_CLI FFMPEG
set -uo pipefail
cli=$1 ffmpeg=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v libx264 -c:a aac \
  -shortest "$work/src.mp4" || exit 1

# "TYPE<TAB>OPTION<TAB>ENTRY" for every entry that --list-types prints.
"$cli" --list-types | awk -F'\t' '
  /^[0-9]/ { type = $1; next }
  { opt = $1; sub(/^ +/, "", opt); n = split($2, e, " ")
    for (i = 1; i <= n; i++) { v = e[i]; gsub(/[][]/, "", v); print type "\t" opt "\t" v } }' > "$work/cases"
total=$(wc -l < "$work/cases")
[ "$total" -ge 300 ] || { echo "only $total list entries listed"; exit 1; }

one_case() {
  local type=$1 opt=$2 value=$3 dir out
  [ "$value" = "保持原帧率" ] && value=keep
  dir=$(mktemp -d "$work/o.XXXX")
  if ! out=$("$cli" -q -t "$type" "$opt" "$value" -o "$dir" "$work/src.mp4" 2>"$dir/err"); then
    echo "FAIL type $type $opt $value: $(tail -n 1 "$dir/err")"; return
  fi
  local file; file=$(printf '%s\n' "$out" | cut -f3)
  if [ ! -s "$file" ]; then echo "FAIL type $type $opt $value: no output"; return; fi
  local err; err=$("$ffmpeg" -nostdin -v error -i "$file" -enc_time_base -1 -f null - 2>&1 | head -n 1)
  if [ -n "$err" ]; then echo "FAIL type $type $opt $value: decoding: $err"; return; fi
  echo "OK"
}
export -f one_case
export cli ffmpeg work
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
xargs -P "$jobs" -d '\n' -n 1 bash -c 'IFS=$'"'\t'"' read -r t o v <<< "$0"; one_case "$t" "$o" "$v"' \
  < "$work/cases" > "$work/results"
ok=$(grep -c '^OK$' "$work/results")
grep -v '^OK$' "$work/results"
echo "$ok passed, $((total - ok)) failed"
[ "$ok" -eq "$total" ]
