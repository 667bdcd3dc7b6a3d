#!/usr/bin/env bash
# Builds the media fuzz target (clang 14, libFuzzer, AddressSanitizer +
# UndefinedBehaviorSanitizer) into build-fuzz and runs it for SECONDS seconds, then the
# bus reply target (what the sleep inhibitor reads from a bus) and the kept list target
# (the window's list file, which anything may have written) for a quarter of that each,
# from their saved inputs.
# Usage: scripts/fuzz.sh SECONDS [libFuzzer options...]
# The corpus grows in build-fuzz/fuzz-corpus (kept between runs, seeded each run from
# scripts/fuzz-seeds.sh); crashes, hangs and sanitizer reports land in build-fuzz/findings/
# (or $TOVANTA_FUZZ_FINDINGS). The exit status is non-zero when the run found one.
# A finding becomes a regression test: copy it to tests/fuzz/regressions/NAME.bin (or
# add a generator tests/fuzz/regressions/NAME.sh OUTDIR FFMPEG).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:?usage: fuzz.sh SECONDS [libFuzzer options...]}
shift
findings=${TOVANTA_FUZZ_FINDINGS:-$root/build-fuzz/findings}
dir=build-fuzz
jobs=$(nproc)

start=$SECONDS
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVANTA_SANITIZE=address,undefined -DTOVANTA_FUZZ=ON -DTOVANTA_BUILD_UI=ON \
  -DTOVANTA_BUILD_TESTS=ON -DTOVANTA_REQUIRE_TESTS=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target tovanta_fuzz_media tovanta_fuzz_dbus_reply tovanta_fuzz_kept_list
built=$SECONDS

corpus=$dir/fuzz-corpus
mkdir -p "$corpus" "$findings"
scripts/fuzz-seeds.sh "$dir/fuzz-seeds"
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
log=$dir/fuzz.log
status=0
touch "$dir/fuzz-run-started"
# The first folder collects new inputs; the seeds folder is read only.
"$dir/tovanta_fuzz_media" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus" "$dir/fuzz-seeds" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
# The bus replies: a corpus of its own, seeded from the saved replies (read only).
bus_seconds=$(( seconds / 4 > 0 ? seconds / 4 : 1 ))
mkdir -p "$dir/fuzz-corpus-dbus"
bus_log=$dir/fuzz-dbus.log
if ((status == 0)); then
  "$dir/tovanta_fuzz_dbus_reply" -max_total_time="$bus_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$dir/fuzz-corpus-dbus" tests/fuzz/dbus_replies >"$bus_log" 2>&1 ||
    { status=$?; log=$bus_log; }
fi
bus_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$bus_log" 2>/dev/null | tail -n 1)
# The kept lists: a corpus of its own, seeded from the saved lists (read only).
mkdir -p "$dir/fuzz-corpus-kept"
kept_log=$dir/fuzz-kept.log
if ((status == 0)); then
  QT_QPA_PLATFORM=offscreen "$dir/tovanta_fuzz_kept_list" -max_total_time="$bus_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$dir/fuzz-corpus-kept" tests/fuzz/kept_lists >"$kept_log" 2>&1 ||
    { status=$?; log=$kept_log; }
fi
kept_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$kept_log" 2>/dev/null | tail -n 1)
found=$(find "$findings" -maxdepth 1 -type f -newer "$dir/fuzz-run-started" \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
if ((status != 0 || found != 0)); then
  tail -n 80 "$log"
  echo "fuzz: FAILED after ${runs:-?} media inputs, ${bus_runs:-0} bus replies and ${kept_runs:-0} kept lists (status $status); findings in $findings:"
  ls -l "$findings"
  exit 1
fi
echo "fuzz: ${runs:-?} media inputs in $seconds s, corpus $(find "$corpus" -type f | wc -l) files; ${bus_runs:-?} bus replies and ${kept_runs:-?} kept lists in $bus_seconds s each; no finding (build $((built - start)) s, run $((SECONDS - built)) s)"
