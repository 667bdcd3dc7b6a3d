# What every scale-out test (and bench/scale_out.sh) begins with; sourced after
# `set -euo pipefail` with a short name for the work folder:
#   $work           a private folder, removed at the end however the script ends, after the
#                   script's own at_exit (when it defines one) and after the loopback hosts
#                   it started (hosts.sh) are ended
#   fail MESSAGE    prints it, and what the script's fail_details prints, and exits with 1
#   use_cli_by_name CLI
#                   a PATH, here and in the hosts' sessions, where tovanta-cli is CLI, and a
#                   HOME of the script's own for GNU parallel's state
# shellcheck source=hosts.sh
source "$(dirname "${BASH_SOURCE[0]}")/hosts.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tovanta-$1-XXXXXX")
started=$SECONDS
at_exit() { :; }
fail_details() { :; }
end_of_script() {
  at_exit
  stop_hosts
  rm -rf "$work"
}
trap end_of_script EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*" >&2
  fail_details >&2
  exit 1
}
use_cli_by_name() {
  mkdir -p "$work/bin" && ln -s "$1" "$work/bin/tovanta-cli"
  export PATH=$work/bin:$PATH
  remote_path=$PATH
  export HOME=$work/home
  mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"
}
