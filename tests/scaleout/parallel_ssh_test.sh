#!/usr/bin/env bash
# GNU parallel drives tovanta-cli on three loopback "hosts" (sshd instances) writing into one
# shared output folder. One host dies in the middle (its sshd and its tasks killed); the
# dead host is taken out of the hosts file and the run is resumed with --resume-failed.
# Then every source has exactly one output, each reads back, nothing else is in the folder,
# and the job log holds exactly one success per source. Tasks rerun whose outputs are
# complete keep them (--if-exists skip), and so do two runs of the list at once.
# Usage: parallel_ssh_test.sh TOVANTA_CLI FFMPEG FFPROBE SSHD
set -euo pipefail
cli=$1 ffmpeg=$2 ffprobe=$3 sshd=$4
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" scaleout
at_exit() { [[ -z ${run_pid:-} ]] || kill "$run_pid" 2>/dev/null || true; }
fail_details() { [[ ! -f $work/joblog ]] || cat "$work/joblog"; }
use_cli_by_name "$cli"  # the recipe calls it by name
start_hosts 3

# Sources: one 10 s clip under 24 names, some with spaces and non-ASCII letters, which
# pass through the remote shells. Its conversion lasts long enough beside a task's start,
# probe and read-back that both tasks of a host are caught writing at once (with 3 s
# they seldom were on a loaded machine, and the kill below never found its moment).
src=$work/in out=$work/out seconds=10
mkdir -p "$src" "$out"
"$ffmpeg" -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=$seconds \
  -f lavfi -i sine=frequency=440:duration=$seconds -c:v mpeg4 -c:a aac "$work/clip.mp4"
count=24
for ((i = 1; i <= count; i++)); do
  case $((i % 3)) in
    0) name="clip $i.mp4" ;;
    1) name="片段_$i.mp4" ;;
    *) name="clip_$i.mp4" ;;
  esac
  cp "$work/clip.mp4" "$src/$name"
  printf '%s\0' "$src/$name" >>"$work/list"
done

printf '%s\n' 2/h1 2/h2 2/h3 >"$work/hosts"
# The recipe of docs/scale-out.md, with the test's ssh configuration; the same command
# both times.
run() {
  parallel -0 -a "$work/list" --ssh "ssh -F $work/ssh_config" --sshloginfile "$work/hosts" \
    --joblog "$work/joblog" --resume-failed tovanta-cli -q --json --if-exists skip -j 1 -o "$out" {}
}

# Run 1: host 2 dies while each of its tasks is in the middle of an output. Its processes
# are frozen and looked at: every task of parallel's on h2 (an ssh client of ours) must
# have a tovanta-cli behind it writing an output that has no name yet; else they go on
# and are looked at again.
run >"$work/run1.json" 2>"$work/run1.err" &
run_pid=$!
# The tovanta-cli processes on host n writing an unnamed output.
writers_on() {
  local task fd target
  for task in $(pgrep -x tovanta-cli || true); do
    grep -qzxsF -- "$(host_tag "$1")" "/proc/$task/environ" || continue
    for fd in /proc/"$task"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      if [[ $target == "$out"/* && $target == *" (deleted)" ]]; then
        echo "$task"
        break
      fi
    done
  done
}
# parallel's ssh clients to host n: one per task it runs there.
tasks_on() {
  local client n=0
  for client in $(pgrep -x ssh || true); do
    { tr '\0' ' ' <"/proc/$client/cmdline"; } 2>/dev/null | grep -qF -- "-F $work/ssh_config h$1 " && n=$((n + 1))
  done
  echo "$n"
}
killed=""
for ((i = 0; i < 1000; i++)); do
  if (($(tasks_on 2) > 0)); then
    kill -STOP "${host_pids[2]}"
    frozen=$(descendants_of "${host_pids[2]}")
    if (($(writers_on 2 | wc -l) == $(tasks_on 2))); then
      kill_host 2
      killed=yes
      break
    fi
    # shellcheck disable=SC2086
    kill -CONT "${host_pids[2]}" $frozen 2>/dev/null || true
  fi
  sleep 0.02
done
[[ -n $killed ]] || fail "host 2 was never seen with all its tasks writing"
printf '%s\n' 2/h1 2/h3 >"$work/hosts"  # parallel reads the file again as jobs end
set +e
wait "$run_pid"
first=$?
set -e
run_pid=""
((first != 0)) || fail "run 1 should report the tasks of the dead host as failed"
failed1=$(awk -F'\t' 'NR > 1 && $7 != 0' "$work/joblog" | wc -l)
((failed1 > 0)) || fail "the job log shows no failed task"
awk -F'\t' 'NR > 1 && $7 != 0 && $2 != "h2"' "$work/joblog" | grep . && fail "tasks failed on a living host"

# Run 2: the failed tasks again, on the hosts left.
run >"$work/run2.json" 2>"$work/run2.err" || { cat "$work/run2.err" >&2; fail "run 2 failed"; }

# Every source exactly once: one success per sequence number in the job log, one
# "converted" object per source, one output per source and nothing else in the folder.
successes=$(awk -F'\t' 'NR > 1 && $7 == 0 {print $1}' "$work/joblog" | sort -n)
[[ $(sort -nu <<<"$successes" | wc -l) -eq $count && $(wc -l <<<"$successes") -eq $count ]] ||
  fail "the job log does not hold one success per source: $(tr '\n' ' ' <<<"$successes")"
converted=$(cat "$work/run1.json" "$work/run2.json" | grep -c '"status":"converted"' || true)
[[ $converted -eq $count ]] || fail "$converted sources converted, $count expected"
mapfile -d '' sources <"$work/list"
expected=$(for s in "${sources[@]}"; do b=${s##*/}; echo "${b%.*}.mp4"; done | sort)
present=$(ls -A "$out" | sort)
[[ $present == "$expected" ]] || fail "the output folder holds other names: $(diff <(echo "$expected") <(echo "$present") | tr '\n' ' ')"
for f in "$out"/*; do
  d=$("$ffprobe" -v error -show_entries format=duration -of csv=p=0 "$f")
  streams=$("$ffprobe" -v error -show_entries stream=codec_type -of csv=p=0 "$f" | sort | tr '\n' ' ')
  [[ $streams == "audio video " ]] || fail "$f: streams $streams"
  awk -v d="$d" -v s="$seconds" 'BEGIN { exit !(d > s - 0.2 && d < s + 0.2) }' || fail "$f lasts $d s"
  "$ffmpeg" -nostdin -v error -i "$f" -f null - 2>&1 | grep . && fail "$f does not decode cleanly"
done
resumed=$SECONDS

# Run 3: as after a host that died when three of its outputs were complete but before it
# could report them: their tasks are marked failed in the job log. --resume-failed runs them
# again, and each keeps the output that is there (跳过) instead of writing name(0).mp4.
awk -F'\t' -v OFS='\t' 'NR > 1 && $7 == 0 && n < 3 { $7 = 255; n++ } { print }' "$work/joblog" >"$work/joblog.new"
mv "$work/joblog.new" "$work/joblog"
before=$(stat -c '%i %Y %s %n' "$out"/* | sort)
run >"$work/run3.json" 2>"$work/run3.err" || { cat "$work/run3.err" >&2; fail "run 3 failed"; }
[[ $(grep -c '"status":"skipped"' "$work/run3.json") -eq 3 && $(wc -l <"$work/run3.json") -eq 3 ]] ||
  fail "run 3 should skip the three outputs: $(cat "$work/run3.json")"
[[ $(stat -c '%i %Y %s %n' "$out"/* | sort) == "$before" ]] || fail "run 3 changed the output folder"

# Run 4: the whole list given to two runs at once (a run started again before the first has
# ended), into a fresh folder: the two tasks of each source meet, and it still ends with one
# output, one task saying converted and the other skipped.
out2=$work/out2
mkdir -p "$out2"
run_twice() {
  parallel -0 -a "$work/list" --ssh "ssh -F $work/ssh_config" --sshloginfile "$work/hosts" \
    --joblog "$work/joblog.$1" tovanta-cli -q --json --if-exists skip -j 1 -o "$out2" {}
}
run_twice a >"$work/run4a.json" 2>"$work/run4a.err" &
run_pid=$!
run_twice b >"$work/run4b.json" 2>"$work/run4b.err" || { cat "$work/run4b.err" >&2; fail "run 4b failed"; }
wait "$run_pid" || { cat "$work/run4a.err" >&2; fail "run 4a failed"; }
run_pid=""
converted=$(cat "$work/run4a.json" "$work/run4b.json" | grep -c '"status":"converted"' || true)
skipped=$(cat "$work/run4a.json" "$work/run4b.json" | grep -c '"status":"skipped"' || true)
[[ $converted -eq $count && $skipped -eq $count ]] ||
  fail "two runs at once: $converted converted and $skipped skipped, $count of each expected"
present=$(ls -A "$out2" | sort)
[[ $present == "$expected" ]] || fail "two runs at once left other names: $(diff <(echo "$expected") <(echo "$present") | tr '\n' ' ')"

echo "$count sources over 3 hosts, host 2 killed; run 1 failed $failed1 tasks, run 2 resumed them;" \
  "$count outputs, duplicates 0, temporaries 0; $((resumed - started)) s; three lost reports rerun: 3 skipped;" \
  "two runs at once: $count outputs, duplicates 0"
