#!/usr/bin/env bash
# Times tovanta-cli against the ffmpeg command line with the same settings.
#
#   bench/run.sh                  every case, median of 3 alternating runs
#   BENCH_QUICK=1 bench/run.sh    2 runs per case
#
# Environment: TOVANTA_CLI (default build/tovanta-cli), BENCH_RUNS (runs per case),
# BENCH_CACHE (fixture folder, default ~/.cache/tovanta-bench), BENCH_TYPES (default
# "0 3 5 10"; "all" for every type, 0 to 10), BENCH_INPUTS (default "hd sd clips20 audio
# songs10"; the songs take only the audio-only types 5 and 6), BENCH_CPUS (default
# "0 0,1 0-7": one core, two and eight, pinned with taskset; "all" for every core),
# BENCH_EXTRA (default "preview probe200 verify"; "" for none): the preview case
# (type 0 on sd.avi with and without --preview, both under xvfb-run) and probing 200
# copies of the 1080p clip (tovanta-cli --probe against a loop of ffprobe); "long" (not
# in the default) converts the 1080p clip and five times its length, to show that peak
# memory does not grow with the length; "verify" (in the default) shows what reading
# every output back costs: tovanta-cli against itself with --no-verify (in the ffmpeg
# columns) on the 1080p clip, the SD clip, the 20 clips and the 10 songs.
# The ffmpeg side converts the files of a batch one after another; for a batch the fair
# peer is also timed: ffmpeg run by GNU parallel with as many jobs as the pinned cores
# (parallel -j N). tovanta-cli chooses how many it converts at once (-j auto) unless
# TOVANTA_ARGS says otherwise (e.g. "-j 1").
#
# Prints one line per case: wall time, CPU time (user + sys) and peak memory of each
# program (medians; for GNU parallel the largest single ffmpeg's), the ratios
# tovanta/ffmpeg and, for a batch, the wall-time ratio tovanta/GNU parallel.
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${TOVANTA_CLI:-build/tovanta-cli}
CACHE=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovanta-bench}
if [[ -n "${BENCH_QUICK:-}" ]]; then RUNS=${BENCH_RUNS:-2}; else RUNS=${BENCH_RUNS:-3}; fi
TYPES=${BENCH_TYPES:-"0 3 5 10"}
[[ $TYPES == all ]] && TYPES=$(seq -s ' ' 0 10)
INPUTS=${BENCH_INPUTS:-"hd sd clips20 audio songs10"}
EXTRA=${BENCH_EXTRA-"preview probe200 verify"}
TOVANTA_ARGS=${TOVANTA_ARGS:-}
CPUS=${BENCH_CPUS:-"0 0,1 0-7"}
GNU_TIME=/usr/bin/time

for tool in ffmpeg "$GNU_TIME" taskset parallel; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
[[ -x "$CLI" ]] || { echo "bench: $CLI not found; build first (scripts/build.sh)" >&2; exit 1; }
CLI=$(realpath "$CLI")
BEFORE=${TOVANTA_BEFORE:-}
if [[ -n $BEFORE ]]; then
  [[ -x "$BEFORE" ]] || { echo "bench: $BEFORE not found" >&2; exit 1; }
  BEFORE=$(realpath "$BEFORE")
fi

# --- Fixtures, made once and kept in the cache folder ---
mkdir -p "$CACHE/clips" "$CACHE/songs"
make_fixture() {  # output, then ffmpeg arguments
  local out=$1; shift
  [[ -s "$out" ]] && return
  echo "bench: making $out" >&2
  ffmpeg -nostdin -v error -y "$@" "$out.tmp.${out##*.}"
  mv "$out.tmp.${out##*.}" "$out"
}
make_fixture "$CACHE/hd.mp4" -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 128k -shortest
make_fixture "$CACHE/sd.avi" -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 \
  -f lavfi -i sine=frequency=330:sample_rate=44100:duration=60 -ac 2 \
  -c:v mpeg4 -q:v 4 -c:a libmp3lame -b:a 192k -shortest
for n in $(seq -w 1 20); do
  make_fixture "$CACHE/clips/clip$n.mp4" -f lavfi -i testsrc2=size=640x480:rate=25:duration=5 \
    -f lavfi -i "sine=frequency=$((200 + 10#$n * 20)):sample_rate=44100:duration=5" -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -shortest
done
# Ten songs of 60 s each.
for n in $(seq -w 1 10); do
  make_fixture "$CACHE/songs/song$n.m4a" -f lavfi -i "sine=frequency=$((300 + 10#$n * 30)):sample_rate=44100:duration=60" \
    -ac 2 -c:a aac -b:a 128k
done
make_fixture "$CACHE/audio.m4a" -f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 \
  -f lavfi -i sine=frequency=660:sample_rate=44100:duration=600 \
  -filter_complex "[0:a][1:a]amerge=inputs=2[a]" -map "[a]" -c:a aac -b:a 128k

inputs_of() {
  case $1 in
    hd) echo "$CACHE/hd.mp4" ;;
    sd) echo "$CACHE/sd.avi" ;;
    audio) echo "$CACHE/audio.m4a" ;;
    clips20) ls "$CACHE"/clips/clip*.mp4 ;;
    songs10) ls "$CACHE"/songs/song*.m4a ;;
  esac
}

# AMR-NB for type 1 where the ffmpeg tool has an encoder for it (Debian's has none); else
# AAC at the same bit rate, rate and channels, the nearest the 3GP container takes.
ENCODERS=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if [[ $ENCODERS == *libopencore_amrnb* ]]; then AMR_NB=libopencore_amrnb; else AMR_NB=aac; fi

# The ffmpeg command line equivalent of each type with its default entries. Every type keeps
# the source frame rate; a key frame every 12 frames (-g 12 for libx264, whose own default is
# 250), no B-frames. The H.264 settings are those tovanta-cli gives libx264.
X264="-g 12 -bf 0 -me_range 16 -qdiff 4 -qmin 10 -qmax 51 -qcomp 0.6 -keyint_min 25"
ffmpeg_args() {  # type
  case $1 in
    0) echo "-c:v mpeg4 -b:v 512k -s 480x320 -bf 0 -c:a aac -b:a 80k -ac 2 -ar 44100" ;;
    1) echo "-c:v h263 -b:v 120k -s 352x288 -c:a $AMR_NB -b:a 6.7k -ac 1 -ar 8000" ;;
    2|7) echo "-c:v flv -b:v 512k -s 480x320 -c:a libmp3lame -b:a 80k -ac 2 -ar 44100" ;;
    3|4) echo "-c:v wmv1 -b:v 512k -s 480x320 -c:a wmav1 -b:a 80k -ac 2 -ar 44100" ;;
    5) echo "-vn -c:a libmp3lame -b:a 80k -ac 2 -ar 44100" ;;
    6) echo "-vn -c:a wmav1 -b:a 80k -ac 2 -ar 44100" ;;
    8) echo "-c:v libx264 -b:v 512k -s 480x320 $X264 -c:a aac -b:a 80k -ac 2 -ar 44100" ;;
    9) echo "-c:v mpeg4 -b:v 512k -s 480x320 -bf 0 -c:a libmp3lame -b:a 80k -ac 2 -ar 44100" ;;
    10) echo "-c:v libx264 -b:v 512k -s 720x576 $X264 -c:a aac -b:a 80k -ac 2 -ar 44100" ;;
  esac
}
extension_of() {
  case $1 in
    0|10) echo mp4 ;; 1) echo 3gp ;; 2|8) echo flv ;; 3) echo wmv ;; 4) echo asf ;;
    5) echo mp3 ;; 6) echo wma ;; 7) echo swf ;; 9) echo avi ;;
  esac
}
# Types that write sound only; they take the sound of video sources too.
audio_only_type() { [[ $1 == 5 || $1 == 6 ]]; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Runs one command under GNU time (pinned when cpus is not "all"); prints
# "wall cpu peak_kb" or "fail".
measure() {  # cpus, command...
  local cpus=$1; shift
  local pin=()
  [[ $cpus == all ]] || pin=(taskset -c "$cpus")
  rm -rf "$WORK/out"; mkdir -p "$WORK/out"
  if "$GNU_TIME" -f "%e %U %S %M" -o "$WORK/time" "${pin[@]}" "$@" >"$WORK/log" 2>&1; then
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$WORK/time"
  else
    echo fail
  fi
}

run_tovanta() {  # type, inputs...
  local type=$1; shift
  # shellcheck disable=SC2086
  "$CLI" -q $TOVANTA_ARGS -t "$type" -o "$WORK/out" "$@" >/dev/null
}
# The same with the other build (TOVANTA_BEFORE).
run_before() {  # type, inputs...
  CLI=$BEFORE run_tovanta "$@"
}
run_probe_before() {  # files...
  CLI=$BEFORE run_probe_tovanta "$@"
}

# With the live preview in a window of its own, on a private X server.
run_tovanta_preview() {  # type, inputs...
  local type=$1; shift
  # shellcheck disable=SC2086
  xvfb-run -a "$CLI" -q --preview $TOVANTA_ARGS -t "$type" -o "$WORK/out" "$@" >/dev/null
}
# The same without the preview, under the same wrapper.
run_tovanta_xvfb() {  # type, inputs...
  local type=$1; shift
  # shellcheck disable=SC2086
  xvfb-run -a "$CLI" -q $TOVANTA_ARGS -t "$type" -o "$WORK/out" "$@" >/dev/null
}

# Without reading the outputs back.
run_tovanta_noverify() {  # type, inputs...
  local type=$1; shift
  # shellcheck disable=SC2086
  "$CLI" -q --no-verify $TOVANTA_ARGS -t "$type" -o "$WORK/out" "$@" >/dev/null
}

run_probe_tovanta() {  # files...
  # shellcheck disable=SC2086
  "$CLI" $TOVANTA_ARGS --probe "$@" >/dev/null
}
run_probe_ffprobe() {  # files...
  local f
  for f in "$@"; do ffprobe -v error -show_format -show_streams "$f" >/dev/null || return 1; done
}

# One ffmpeg process per file, one after another, as tovanta-cli converts them.
run_ffmpeg() {  # type, inputs...
  local type=$1; shift
  local args ext f base
  read -ra args <<<"$(ffmpeg_args "$type")"
  ext=$(extension_of "$type")
  for f in "$@"; do
    base=$(basename "${f%.*}")
    ffmpeg -nostdin -v error -y -i "$f" "${args[@]}" "$WORK/out/$base.$ext" || return 1
  done
}
# One ffmpeg process per file, JOBS of them at a time (GNU parallel).
run_ffmpeg_one() {  # type, input
  local args ext base
  read -ra args <<<"$(ffmpeg_args "$1")"
  ext=$(extension_of "$1")
  base=$(basename "${2%.*}")
  ffmpeg -nostdin -v error -y -i "$2" "${args[@]}" "$WORK/out/$base.$ext"
}
run_ffmpeg_parallel() {  # type, inputs...
  local type=$1; shift
  parallel --will-cite --halt now,fail=1 -j "$JOBS" run_ffmpeg_one "$type" ::: "$@"
}
export -f run_tovanta run_tovanta_noverify run_before run_probe_before run_tovanta_preview run_tovanta_xvfb run_probe_tovanta run_probe_ffprobe run_ffmpeg \
  run_ffmpeg_one run_ffmpeg_parallel ffmpeg_args extension_of
export CLI BEFORE WORK TOVANTA_ARGS AMR_NB X264

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# How many cores a CPU list names ("all", "0", "0,1", "0-7", "0-3,8").
count_cpus() {
  [[ $1 == all ]] && { nproc; return; }
  local n=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}

# One case: the commands (tovanta, ffmpeg, and for a batch GNU parallel), RUNS times
# each, the order turning every run so that none always meets a warm cache; prints the
# table line.
run_case() {  # label, type, cpus, tovanta function, ffmpeg function, parallel function or -, files...
  local label=$1 type=$2 cpus=$3 tfun=$4 ffun=$5 pfun=$6; shift 6
  local m run who failed="" args=() funs=(t f) order
  # The probe functions take no type.
  if [[ $type == - ]]; then args=("$@"); else args=("$type" "$@"); fi
  [[ $pfun != - ]] && funs+=(p)
  local bfun=run_before
  [[ $tfun == run_probe_tovanta ]] && bfun=run_probe_before
  [[ -n $BEFORE && ( $tfun == run_tovanta || $tfun == run_probe_tovanta ) ]] && funs+=(b)
  export JOBS
  JOBS=$(count_cpus "$cpus")
  : >"$WORK/t.txt"; : >"$WORK/f.txt"; : >"$WORK/p.txt"; : >"$WORK/b.txt"
  for ((run = 1; run <= RUNS; run++)); do
    order=("${funs[@]:run % ${#funs[@]}}" "${funs[@]:0:run % ${#funs[@]}}")
    for who in "${order[@]}"; do
      local fun=$tfun
      [[ $who == f ]] && fun=$ffun
      [[ $who == p ]] && fun=$pfun
      [[ $who == b ]] && fun=$bfun
      m=$(measure "$cpus" bash -c "$fun \"\$@\"" _ "${args[@]}")
      if [[ $m == fail ]]; then failed="$fun failed: $(tail -1 "$WORK/log")"; else echo "$m" >>"$WORK/$who.txt"; fi
    done
  done
  if [[ -n $failed ]]; then
    printf '%-8s %-4s %-5s | %s\n' "$label" "$type" "$cpus" "$failed"
    return
  fi
  local tw tc tm fw fc fm pw="-" pm="-" pr="-"
  tw=$(cut -d' ' -f1 "$WORK/t.txt" | median); tc=$(cut -d' ' -f2 "$WORK/t.txt" | median)
  tm=$(cut -d' ' -f3 "$WORK/t.txt" | median)
  fw=$(cut -d' ' -f1 "$WORK/f.txt" | median); fc=$(cut -d' ' -f2 "$WORK/f.txt" | median)
  fm=$(cut -d' ' -f3 "$WORK/f.txt" | median)
  if [[ -s $WORK/p.txt ]]; then
    pw=$(cut -d' ' -f1 "$WORK/p.txt" | median)
    pm=$(cut -d' ' -f3 "$WORK/p.txt" | median | awk '{ printf "%.1f", $1 / 1024 }')
    pr=$(ratio "$tw" "$pw")
  fi
  local before=""
  if [[ -s $WORK/b.txt ]]; then
    local bw bm
    bw=$(cut -d' ' -f1 "$WORK/b.txt" | median); bm=$(cut -d' ' -f3 "$WORK/b.txt" | median)
    before=$(printf ' | before %8.2f %8.1f %5s %5s' "$bw" "$(awk -v k="$bm" 'BEGIN{print k/1024}')" \
      "$(ratio "$tw" "$bw")" "$(ratio "$tm" "$bm")")
  fi
  printf '%-8s %-4s %-5s | %8.2f %8.2f %8.1f | %8.2f %8.2f %8.1f | %8s %8s | %5s %5s %5s %5s%s\n' \
    "$label" "$type" "$cpus" "$tw" "$tc" "$(awk -v k="$tm" 'BEGIN{print k/1024}')" \
    "$fw" "$fc" "$(awk -v k="$fm" 'BEGIN{print k/1024}')" "$pw" "$pm" \
    "$(ratio "$tw" "$fw")" "$(ratio "$tc" "$fc")" "$(ratio "$tm" "$fm")" "$pr" "$before"
}

printf '%-8s %-4s %-5s | %-26s | %-26s | %-17s | %s\n' input type cpus "tovanta wall/cpu s, MB" "ffmpeg wall/cpu s, MB" \
  "parallel wall, MB" "ratio wall cpu mem par"
for input in $INPUTS; do
  mapfile -t files < <(inputs_of "$input")
  for type in $TYPES; do
    # The songs are there for the audio-only types.
    [[ $input == songs10 ]] && ! audio_only_type "$type" && continue
    # A batch is also run by GNU parallel, as many ffmpeg at once as cores.
    peer=-
    ((${#files[@]} > 1)) && peer=run_ffmpeg_parallel
    for cpus in $CPUS; do run_case "$input" "$type" "$cpus" run_tovanta run_ffmpeg "$peer" "${files[@]}"; done
  done
done

for extra in $EXTRA; do
  case $extra in
    preview)
      command -v xvfb-run >/dev/null || { echo "bench: xvfb-run is missing; preview case left out" >&2; continue; }
      for cpus in $CPUS; do
        run_case "sd-noprv" 0 "$cpus" run_tovanta_xvfb run_ffmpeg - "$CACHE/sd.avi"
        run_case "sd-prv" 0 "$cpus" run_tovanta_preview run_ffmpeg - "$CACHE/sd.avi"
      done
      ;;
    long)
      # Five times the 1080p clip (copied, not re-encoded): peak memory must match the
      # 60 s clip's, since every stage between reading and writing is bounded.
      make_fixture "$CACHE/hd5.mp4" -stream_loop 4 -i "$CACHE/hd.mp4" -c copy
      for cpus in $CPUS; do
        run_case "hd" 3 "$cpus" run_tovanta run_ffmpeg - "$CACHE/hd.mp4"
        run_case "hd5" 3 "$cpus" run_tovanta run_ffmpeg - "$CACHE/hd5.mp4"
      done
      ;;
    verify)
      # The ratio columns are the cost of the check: with it over without it.
      for input in hd sd clips20 songs10; do
        mapfile -t files < <(inputs_of "$input")
        for type in 0 3 5 10; do
          [[ $input == songs10 ]] && ! audio_only_type "$type" && continue
          for cpus in $CPUS; do run_case "vfy-$input" "$type" "$cpus" run_tovanta run_tovanta_noverify - "${files[@]}"; done
        done
      done
      ;;
    probe200)
      mkdir -p "$CACHE/hd200"
      for n in $(seq -w 1 200); do [[ -s "$CACHE/hd200/hd$n.mp4" ]] || cp "$CACHE/hd.mp4" "$CACHE/hd200/hd$n.mp4"; done
      mapfile -t files < <(ls "$CACHE"/hd200/hd*.mp4)
      for cpus in $CPUS; do run_case "probe200" - "$cpus" run_probe_tovanta run_probe_ffprobe - "${files[@]}"; done
      ;;
  esac
done
