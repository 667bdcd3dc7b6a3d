# Loopback "hosts" for the scale-out tests and bench: each is an sshd of its own on
# 127.0.0.1 (its own host key, port and config, run as the current user), reached with a
# client config of aliases h1, h2, ... and one user key. Sourced; needs $work (a private
# folder) and $sshd (the sshd program), takes $remote_path as the PATH of the hosts'
# sessions. Every sshd started here is ended by stop_hosts.

host_pids=()

# The processes below pid, each level stopped before it is listed, so that none can start
# another unseen.
descendants_of() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    kill -STOP "$child" 2>/dev/null || true
    echo "$child"
    descendants_of "$child"
  done
}

# The tag every process of host n's sessions carries in its environment (its sshd sets it),
# also those that left the session's process tree.
host_tag() { echo "TOVANTA_TEST_HOST=h$1@$work"; }

# The processes of host n's sessions, by their tag, each stopped.
tagged_on() {
  local file pid
  for file in $(grep -lzxsF -- "$(host_tag "$1")" /proc/[0-9]*/environ); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    kill -STOP "$pid" 2>/dev/null || true
    echo "$pid"
  done
}

# Ends host n as a power cut would: its sshd and everything it runs (the sessions and the
# tasks in them) are killed at once.
kill_host() {
  local pid=${host_pids[$1]:-}
  [[ -n $pid ]] || return 0
  kill -STOP "$pid" 2>/dev/null || true
  local all
  all="$(descendants_of "$pid") $(tagged_on "$1")"
  # shellcheck disable=SC2086
  kill -KILL "$pid" $all 2>/dev/null || true
  # A process stopped in the middle of a fork has its child only after it was listed:
  # the child carries the tag and is killed in a later round.
  local round
  for ((round = 0; round < 100; round++)); do
    all=$(tagged_on "$1")
    [[ -n $all ]] || break
    # shellcheck disable=SC2086
    kill -KILL $all 2>/dev/null || true
    sleep 0.01
  done
  wait "$pid" 2>/dev/null || true
  host_pids[$1]=""
}

stop_hosts() {
  local n
  for n in "${!host_pids[@]}"; do kill_host "$n"; done
}

# Starts hosts 1..count; writes $work/ssh_config (aliases h1..hN) and $work/known_hosts.
start_hosts() {
  local count=$1 n port tries
  # sshd run by root wants its privilege separation folder (the package's service makes it).
  if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then mkdir -p /run/sshd && chmod 0755 /run/sshd; fi
  mkdir -p "$work/ssh" "$work/remote-home"
  ssh-keygen -q -t ed25519 -N '' -C tovanta-test-user -f "$work/ssh/user_key"
  cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
  : >"$work/ssh/known_hosts"
  : >"$work/ssh_config"
  for ((n = 1; n <= count; n++)); do
    ssh-keygen -q -t ed25519 -N '' -C "h$n" -f "$work/ssh/host_key_$n"
    for ((tries = 0; tries < 20; tries++)); do
      port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
      cat >"$work/ssh/sshd_config_$n" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host_key_$n
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd_$n.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowTcpForwarding no
X11Forwarding no
MaxStartups 100
MaxSessions 100
SetEnv HOME=$work/remote-home $(host_tag "$n") PATH=${remote_path:-/usr/local/bin:/usr/bin:/bin}
CONF
      "$sshd" -D -e -f "$work/ssh/sshd_config_$n" 2>>"$work/ssh/sshd_$n.log" &
      host_pids[$n]=$!
      cat >>"$work/ssh_config" <<CONF
Host h$n
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/ssh/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
  LogLevel ERROR
CONF
      echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/ssh/host_key_$n.pub")" >>"$work/ssh/known_hosts"
      if wait_for_host "$n"; then break; fi
      # Most likely the port was taken: another one.
      kill_host "$n"
      sed -i "/^Host h$n\$/,\$d" "$work/ssh_config"
      sed -i "/:$port\] /d" "$work/ssh/known_hosts"
    done
    ((tries < 20)) || { echo "sshd h$n did not start:" >&2; cat "$work/ssh/sshd_$n.log" >&2; return 1; }
  done
}

# True once host n takes a login (at most 5 s), false when its sshd ended.
wait_for_host() {
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "${host_pids[$1]}" 2>/dev/null || return 1
    if ssh -F "$work/ssh_config" "h$1" true 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
