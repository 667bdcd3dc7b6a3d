#!/usr/bin/env bash
# Times tovanta-cli type 3 (WMV) on a 1080p 60 s source against the ffmpeg tool with the
# same settings, on all cores and on two (taskset -c 0,1), for one or more builds of
# tovanta-cli (e.g. before and after a change).
#
#   bench/encoders.sh [CLI...]     default: build/tovanta-cli
#
# Environment: BENCH_RUNS (runs per case, default 3), BENCH_CACHE (fixture folder,
# default ~/.cache/tovanta-bench, shared with bench/run.sh), BENCH_VCODEC (wmv1 or wmv2,
# default wmv1), BENCH_SIZE (default 480x320, the type's default).
#
# Prints per program and CPU set the median wall and CPU time, and the wall-time ratio
# to the ffmpeg tool. Targets: at most 0.4x the ffmpeg tool on all cores; never slower
# than the ffmpeg tool on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${BENCH_RUNS:-3}
CACHE=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovanta-bench}
VCODEC=${BENCH_VCODEC:-wmv1}
SIZE=${BENCH_SIZE:-480x320}
GNU_TIME=/usr/bin/time
CLIS=("$@")
[[ ${#CLIS[@]} -gt 0 ]] || CLIS=(build/tovanta-cli)

for tool in ffmpeg "$GNU_TIME" taskset; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
for cli in "${CLIS[@]}"; do [[ -x $cli ]] || { echo "bench: $cli not found" >&2; exit 1; }; done

mkdir -p "$CACHE"
SOURCE=$CACHE/hd.mp4
if [[ ! -s $SOURCE ]]; then
  echo "bench: making $SOURCE" >&2
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 128k -shortest "$SOURCE.tmp.mp4"
  mv "$SOURCE.tmp.mp4" "$SOURCE"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Median wall and CPU seconds of RUNS runs of a command ("fail" when one fails).
measure() {  # cpus, command...
  local cpus=$1; shift
  local pin=() run
  [[ $cpus == all ]] || pin=(taskset -c "$cpus")
  : >"$WORK/times"
  for ((run = 0; run < RUNS; run++)); do
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    if ! "$GNU_TIME" -f "%e %U %S" -o "$WORK/time" "${pin[@]}" "$@" >"$WORK/log" 2>&1; then
      echo fail; return
    fi
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$WORK/time" >>"$WORK/times"
  done
  local wall cpu
  wall=$(cut -d' ' -f1 "$WORK/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  cpu=$(cut -d' ' -f2 "$WORK/times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$wall $cpu"
}

printf '%-40s %-5s %8s %8s %7s\n' program cpus wall cpu ratio
for cpus in all 0,1; do
  read -r fwall fcpu <<<"$(measure "$cpus" ffmpeg -nostdin -v error -y -i "$SOURCE" -c:v "$VCODEC" -b:v 512k \
    -s "$SIZE" -c:a wmav1 -b:a 80k -ac 2 -ar 44100 "$WORK/out/hd.wmv")"
  printf '%-40s %-5s %8s %8s %7s\n' "ffmpeg" "$cpus" "$fwall" "$fcpu" 1.00
  for cli in "${CLIS[@]}"; do
    m=$(measure "$cpus" "$cli" -q -t 3 --vcodec "$VCODEC" --size "$SIZE" -o "$WORK/out" "$SOURCE")
    if [[ $m == fail ]]; then
      printf '%-40s %-5s failed: %s\n' "$cli" "$cpus" "$(tail -1 "$WORK/log")"
      continue
    fi
    read -r wall cpu <<<"$m"
    printf '%-40s %-5s %8s %8s %7s\n' "$cli" "$cpus" "$wall" "$cpu" \
      "$(awk -v a="$wall" -v b="$fwall" 'BEGIN { printf "%.2f", a / b }')"
  done
done
