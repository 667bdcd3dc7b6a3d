#!/usr/bin/env bash
# Builds and runs tests under a sanitizer, each kind in its own build folder.
# Usage: scripts/sanitize.sh address|thread
#   address: AddressSanitizer + UndefinedBehaviorSanitizer (build-asan, window off), the
#            engine, profiles, cli and fuzz-replay tests.
#   thread:  ThreadSanitizer (build-tsan, window on), the threaded tests: the engine's
#            job/worker, preview and parallel encoder/filter tests, the cli tests and
#            the window tests.
# Any sanitizer report from Tovanta's code fails the test that ran it; the suppression
# files in tests/sanitizers name third-party libraries only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
supp=$root/tests/sanitizers
jobs=$(nproc)
ctest_jobs=$(( jobs < 8 ? jobs : 8 ))
kind=${1:?usage: sanitize.sh address|thread}

case "$kind" in
  address)
    dir=build-asan
    cfg=(-DTOVANTA_SANITIZE=address,undefined -DTOVANTA_BUILD_UI=OFF)
    targets=(all)
    # halt_on_error: the first report ends the process with a failing status.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=1"
    # The out-of-memory test runs tovanta-cli under address-space limits, where the
    # sanitizer cannot reserve its shadow memory: it runs in the plain build only.
    # The scale-out tests run tovanta-cli on sshd hosts, whose environment does not carry
    # these options (nor the suppressions), and their kill-and-resume step waits on the
    # hosts' timing, which the sanitized converter stretches: plain build only.
    exclude='^OutOfMemoryTest\.|^ScaleOut'
    ;;
  thread)
    dir=build-tsan
    cfg=(-DTOVANTA_SANITIZE=thread -DTOVANTA_BUILD_UI=ON)
    # Only the executables of the threaded tests; the tests of the others are left out
    # below (GoogleTest registers an unbuilt executable as <target>_NOT_BUILT).
    # Every window test program (and the program some of them start) is built: they
    # are found by name below, once the build tree is configured.
    targets=(tovanta tovanta-cli tovanta_engine_job_test tovanta_engine_preview_test tovanta_engine_parallel_encoder_test
             tovanta_cli_tests tovanta_cli_progress_tests)
    # die_after_fork=0: the window tests make fixtures with QProcess, whose child execs
    # the ffmpeg tool at once.
    export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp"
    # The desktop test runs no thread of ours: its only other thread is Qt's D-Bus
    # connection, whose hand-offs (Qt's futex mutexes, libdbus's locks) this tool cannot
    # see; it reports them as races inside Qt and libdbus.
    # The scale-out tests run tovanta-cli under GNU parallel and on sshd hosts, whose
    # environment does not carry these options (nor the suppressions); they test how
    # processes are farmed out, and run in the plain build.
    exclude='_NOT_BUILT$|^Fuzz|^tovanta_ui_desktop_test$|^ScaleOut'
    ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

start=$SECONDS
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANTA_BUILD_TESTS=ON -DTOVANTA_REQUIRE_TESTS=ON \
  "${cfg[@]}" >/dev/null
if [[ $kind == thread ]]; then
  mapfile -t ui_targets < <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \(tovanta_ui_[A-Za-z0-9_]*\).*/\1/p' |
                             grep -v '_autogen' | sort -u)
  targets+=("${ui_targets[@]}")
fi
# The discovery runs of the test executables happen at build time, under the options above.
cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
built=$SECONDS
cd "$dir"
# Sanitized tests run several times slower; CTest's own per-test limits still apply.
# The packaging test builds and installs the shipped package: not a sanitizer matter.
ctest --output-on-failure -j"$ctest_jobs" --timeout 900 -E "$exclude" -LE packaging
echo "sanitize $kind: build $((built - start)) s, tests $((SECONDS - built)) s"
