#!/bin/bash
# A Slurm job array over a list of media files: each array task converts its own slice of
# the list with tovanta-cli. Submit with one task per slice, at most K at once, e.g.
#
#   N=$(wc -l < files.txt); PER_TASK=20
#   sbatch --array=1-$(( (N + PER_TASK - 1) / PER_TASK ))%8 \
#     --export=ALL,LIST=$PWD/files.txt,OUT=/shared/out,PER_TASK=$PER_TASK tovanta-array.sbatch
#
# LIST      the list: one path per line, or NUL-separated with NUL=1 (find -print0)
# OUT       the output folder, shared by every node (NFS or the like)
# PER_TASK  files per array task (default 20)
# TOVANTA   further tovanta-cli options, e.g. "-t 10 --abitrate 128"
# TOVANTA_CLI  the program (default: tovanta-cli on the PATH)
#
# The task's index counts from the array's first index, so --array=0-N works as well; a
# Kubernetes Indexed Job gives it as JOB_COMPLETION_INDEX (from 0). A task whose slice is
# past the end of the list converts nothing. The task ends with tovanta-cli's status: 0
# every file converted (or already there, with --if-exists skip), 1 a file failed,
# 143 stopped by Slurm's SIGTERM (time limit, scancel); resubmitting the same array
# converts only what is missing. One JSON line per file goes to the task's output.
#SBATCH --job-name=tovanta
#SBATCH --cpus-per-task=4
#SBATCH --output=tovanta-%A_%a.out
set -euo pipefail

: "${LIST:?set LIST to the file list}" "${OUT:?set OUT to the output folder}"
per_task=${PER_TASK:-20}
if [[ -n ${SLURM_ARRAY_TASK_ID:-} ]]; then
  index=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-1}))
elif [[ -n ${JOB_COMPLETION_INDEX:-} ]]; then
  index=$JOB_COMPLETION_INDEX
else
  echo "tovanta-array: no SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX: not an array task" >&2
  exit 2
fi
first=$((index * per_task + 1))

# The slice: lines (or NUL-ended names) first .. first + per_task - 1.
z=() null=()
if [[ ${NUL:-0} == 1 ]]; then z=(-z) null=(-0); fi
slice=$(mktemp)
trap 'rm -f "$slice"' EXIT
tail "${z[@]}" -n "+$first" -- "$LIST" | head "${z[@]}" -n "$per_task" >"$slice"
if [[ ! -s $slice ]]; then
  echo "tovanta-array: task $index: no files (the list ends before name $first)" >&2
  exit 0
fi

# SIGTERM (the time limit, scancel) reaches tovanta-cli, which finishes its current output
# and exits 143; the batch script waits for it.
# shellcheck disable=SC2086
"${TOVANTA_CLI:-tovanta-cli}" -q --json ${TOVANTA:-} -o "$OUT" "${null[@]}" --files-from "$slice" &
cli=$!
trap 'kill -TERM "$cli" 2>/dev/null' TERM
status=0
wait "$cli" || status=$?
# A trapped signal interrupts the first wait: wait again for the real end.
if ((status > 128)) && kill -0 "$cli" 2>/dev/null; then
  status=0
  wait "$cli" || status=$?
fi
exit "$status"
