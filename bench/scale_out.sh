#!/usr/bin/env bash
# Throughput of tovanta-cli as the task of GNU parallel over 1, 2 and 3 loopback ssh "hosts"
# (sshd instances, as in tests/scaleout), against tovanta-cli's own -j auto on one host, all on
# the same cores: everything runs pinned to BENCH_CPUS with taskset.
#
#   bench/scale_out.sh
#
# Environment: TOVANTA_CLI (default build/tovanta-cli), BENCH_CPUS (default 0-3),
# BENCH_FILES (default 200 short clips), BENCH_TYPE (default 0), BENCH_SECONDS (clip length,
# default 2), BENCH_RUNS (runs per case, default 2; the median is shown), BENCH_TASKS_PER_CORE
# (parallel's tasks per core over all hosts, default 1).
# Each task of GNU parallel converts one file (tovanta-cli -j 1), and in the last case ten
# (-N 10), so that the cost of a process and an ssh session per task shows.
# Prints, per case: wall seconds, files per second, and the wall time against -j auto.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${TOVANTA_CLI:-build/tovanta-cli}")
cpus=${BENCH_CPUS:-0-3}
files=${BENCH_FILES:-200}
type=${BENCH_TYPE:-0}
seconds=${BENCH_SECONDS:-2}
runs=${BENCH_RUNS:-2}
per_core=${BENCH_TASKS_PER_CORE:-1}
sshd=$(command -v sshd || echo /usr/sbin/sshd)
for tool in parallel ssh ssh-keygen taskset ffmpeg "$sshd"; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
# Every process of the bench, the hosts' sshd and their tasks included, on the same cores.
if [[ -z ${TOVANTA_BENCH_PINNED:-} ]]; then
  TOVANTA_BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "$@"
fi
cores=$(nproc)

# shellcheck source=../tests/scaleout/common.sh
source tests/scaleout/common.sh scale-bench
use_cli_by_name "$cli"
start_hosts 3

ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v mpeg4 -c:a aac "$work/clip.mp4"
mkdir -p "$work/in"
for ((i = 1; i <= files; i++)); do cp "$work/clip.mp4" "$work/in/clip_$i.mp4"; done
find "$work/in" -name '*.mp4' -print0 | sort -z >"$work/list"

# One run of a case: wall seconds; the output folder must then hold every file.
timed() {  # command...
  rm -rf "$work/out" "$work/joblog"
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  local n
  n=$(find "$work/out" -name '*.mp4' | wc -l)
  ((n == files)) || { echo "bench: $n outputs of $files" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

own() { tovanta-cli -q -t "$type" -o "$work/out" -0 --files-from "$work/list"; }
over_hosts() {  # hosts [files per task]
  local n=$1 per_task=${2:-1} h slots=$((cores * per_core))
  : >"$work/hosts"
  # The cores' tasks shared out over the hosts.
  for ((h = 1; h <= n; h++)); do
    echo "$(((slots + n - h) / n))/h$h" >>"$work/hosts"
  done
  parallel -0 -a "$work/list" --ssh "ssh -F $work/ssh_config" --sshloginfile "$work/hosts" \
    --joblog "$work/joblog" -N "$per_task" tovanta-cli -q -t "$type" -j 1 -o "$work/out" {}
}
local_parallel() {
  parallel -0 -a "$work/list" -j "$((cores * per_core))" --joblog "$work/joblog" \
    tovanta-cli -q -t "$type" -j 1 -o "$work/out" {}
}

echo "bench: $files clips of ${seconds}s 320x240 into type $type on $cores cores ($cpus), median of $runs"
printf '%-34s %8s %8s %9s\n' case "wall s" "files/s" "vs -j auto"
base=""
for case in own local_parallel "over_hosts 1" "over_hosts 2" "over_hosts 3" "over_hosts 3 10"; do
  walls=()
  for ((r = 0; r < runs; r++)); do walls+=("$(timed $case)"); done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  [[ -n $base ]] || base=$wall
  case $case in
    own) label="tovanta-cli -j auto, one host" ;;
    local_parallel) label="GNU parallel, no ssh" ;;
    "over_hosts 3 10") label="GNU parallel over 3, 10 files/task" ;;
    *) label="GNU parallel over ${case#over_hosts } ssh host(s)" ;;
  esac
  awk -v l="$label" -v w="$wall" -v f="$files" -v b="$base" \
    'BEGIN { printf "%-34s %8.2f %8.1f %8.2fx\n", l, w, f / w, w / b }'
done
