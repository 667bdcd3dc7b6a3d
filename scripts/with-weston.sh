#!/usr/bin/env bash
# Runs a command as a client of a private Wayland compositor: Debian's weston on its
# headless backend (pixman renderer, no XWayland), with a runtime folder of its own, and
# Qt on its wayland platform. The compositor ends with the command.
# Usage: scripts/with-weston.sh [--screenshooter] COMMAND [ARG]...
#   --screenshooter lets clients take pictures of the output (weston-screenshooter).
# Exit status: the command's; 77 when weston is missing or does not come up.
set -euo pipefail
extra=()
if [[ ${1:-} == --screenshooter ]]; then
  extra+=(--debug)
  shift
fi
(($#)) || { echo "usage: $0 [--screenshooter] COMMAND [ARG]..." >&2; exit 2; }
command -v weston >/dev/null || { echo "weston is not installed" >&2; exit 77; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
socket=tovanta-$$
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --width=1024 --height=768 --idle-time=0 \
  --socket="$socket" --log="$runtime/weston.log" "${extra[@]}" </dev/null >/dev/null 2>&1 &
weston_pid=$!
cleanup() {
  kill "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -S $runtime/$socket ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S $runtime/$socket ]]; then
  echo "weston did not start:" >&2
  cat "$runtime/weston.log" >&2 || true
  exit 77
fi
rc=0
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@" || rc=$?
exit "$rc"
