#!/usr/bin/env bash
# The Slurm array script of docs/examples: each task converts its own slice of the list,
# every file exactly once over the tasks, NUL-separated lists too.
#   slurm_array_test.sh slices TOVANTA_CLI FFMPEG FFPROBE
#     runs the script as the array's tasks would be run (SLURM_ARRAY_TASK_ID set), one
#     after another; a task past the end of the list converts nothing.
#   slurm_array_test.sh slurm TOVANTA_CLI FFMPEG FFPROBE
#     starts a one-node Slurm of its own (munged, slurmctld, slurmd on loopback ports, its
#     own key, state and spool folders, stopped at the end) and submits the array with
#     sbatch --wait.
set -euo pipefail
mode=$1 cli=$2 ffmpeg=$3 ffprobe=$4
script=$(dirname "$0")/../../docs/examples/tovanta-array.sbatch
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" slurm
daemons=()
at_exit() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do
    for _ in {1..50}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
}

src=$work/in
mkdir -p "$src"
"$ffmpeg" -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a aac "$work/tone.m4a"
count=10
names=()
for ((i = 1; i <= count; i++)); do
  name="tone $i.m4a"
  ((i == 7)) && name=$'tone\n7.m4a'  # only a NUL-separated list can name it
  cp "$work/tone.m4a" "$src/$name"
  names+=("$src/$name")
done
printf '%s\0' "${names[@]}" >"$work/list0"
printf '%s\n' "${names[@]:0:6}" >"$work/list"  # the first six, one per line

# Checks the folder holds one output per source of the list and nothing else, each a
# 1 s MP3.
expect_outputs() {
  local out=$1 n=$2 expected present f d
  expected=$(for ((i = 0; i < n; i++)); do b=${names[i]##*/}; printf '%s\0' "${b%.*}.mp3"; done | sort -z | tr '\0\n' '\n|')
  present=$(cd "$out" && find . -mindepth 1 -printf '%P\0' | sort -z | tr '\0\n' '\n|')
  [[ $present == "$expected" ]] || fail "$out holds: $present; expected: $expected"
  for f in "$out"/*; do
    d=$("$ffprobe" -v error -show_entries format=duration -of csv=p=0 "$f")
    awk -v d="$d" 'BEGIN { exit !(d > 0.9 && d < 1.2) }' || fail "$f lasts $d s"
  done
}

export TOVANTA_CLI=$cli TOVANTA="-t 5" PER_TASK=4
case $mode in
  slices)
    for list in list list0; do
      out=$work/out-$list
      n=$([[ $list == list ]] && echo 6 || echo $count)
      nul=$([[ $list == list0 ]] && echo 1 || echo 0)
      per=()
      for task in 1 2 3 4; do
        SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=1 LIST=$work/$list OUT=$out NUL=$nul \
          bash "$script" >"$work/task-$list-$task.json" 2>"$work/task-$list-$task.err" ||
          fail "task $task of $list failed: $(cat "$work/task-$list-$task.err")"
        per+=("$(grep -c '"status":"converted"' "$work/task-$list-$task.json" || true)")
      done
      want=$([[ $list == list ]] && echo "4 2 0 0" || echo "4 4 2 0")
      [[ ${per[*]} == "$want" ]] || fail "$list: files per task ${per[*]}, expected $want"
      expect_outputs "$out" "$n"
    done
    # Indexed from 0 as well (--array=0-N, or a Kubernetes Indexed Job).
    JOB_COMPLETION_INDEX=1 LIST=$work/list0 OUT=$work/out-k8s NUL=1 bash "$script" >"$work/k8s.json"
    [[ $(grep -c '"status":"converted"' "$work/k8s.json") -eq 4 ]] || fail "index 1 from 0: $(cat "$work/k8s.json")"
    [[ -e $work/out-k8s/"tone 5.mp3" && -e $work/out-k8s/"tone 8.mp3" ]] || fail "index 1 from 0 is not files 5 to 8"
    echo "slices of 4: 6 names per line in 4+2, 10 NUL-separated in 4+4+2, each once; $((SECONDS - started)) s"
    ;;
  slurm)
    # Free loopback ports: nothing answers on them.
    free_port() {
      local p
      while :; do
        p=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
      done
    }
    # munged wants its key private and its socket's folder open to all.
    mkdir -p "$work/munge" "$work/munge-socket" "$work/state" "$work/spool" "$work/log"
    chmod 0700 "$work/munge"
    chmod 0755 "$work/munge-socket"
    chmod 0711 "$work"
    head -c 1024 /dev/urandom >"$work/munge/key" && chmod 0600 "$work/munge/key"
    # shellcheck disable=SC2046
    munged --socket="$work/munge-socket/socket" --key-file="$work/munge/key" --pid-file="$work/munge/pid" \
      --log-file="$work/munge/log" --seed-file="$work/munge/seed" $( (($(id -u) == 0)) && echo --force)
    daemons+=("$(cat "$work/munge/pid")")
    host=$(hostname -s)
    cat >"$work/slurm.conf" <<CONF
ClusterName=tovantatest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge-socket/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$work/slurm.conf
    slurmctld -f "$SLURM_CONF" -i
    for _ in {1..50}; do [[ -s $work/slurmctld.pid ]] && break; sleep 0.1; done
    daemons+=("$(cat "$work/slurmctld.pid")")
    slurmd -f "$SLURM_CONF"
    for _ in {1..50}; do [[ -s $work/slurmd.pid ]] && break; sleep 0.1; done
    daemons+=("$(cat "$work/slurmd.pid")")
    for _ in {1..100}; do sinfo -h -o %T 2>/dev/null | grep -qx idle && break; sleep 0.1; done
    sinfo -h -o %T | grep -qx idle || fail "the Slurm node did not come up: $(tail -5 "$work"/log/*.log)"
    tasks=$(((count + PER_TASK - 1) / PER_TASK))
    sbatch --wait --quiet --array="1-$tasks%2" --cpus-per-task=1 -o "$work/slurm-%a.json" -e "$work/slurm-%a.err" \
      --export=ALL,LIST="$work/list0",OUT="$work/out",NUL=1 "$script" ||
      fail "the array failed: $(cat "$work"/slurm-*.err)"
    converted=$(cat "$work"/slurm-*.json | grep -c '"status":"converted"' || true)
    [[ $converted -eq $count ]] || fail "$converted files converted over the array, $count expected"
    expect_outputs "$work/out" "$count"
    echo "sbatch --array=1-$tasks%2 on a one-node Slurm: $count files, each once; $((SECONDS - started)) s"
    ;;
  *) fail "mode slices or slurm" ;;
esac
