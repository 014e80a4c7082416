# Shared by the daemon benchmarks (source it): the optimised stand-ins and tarneld with
# one account of N TCP tunnels, all on loopback, stopped again when the script exits.
#   start_standins DIR N       relay and control plane with N tunnels; sets $cp_url
#   start_daemon DIR [ARGS]    tarneld against them, with ARGS besides; sets $daemon (pid)
#                              and $ui (address)
#   wait_all_running N         until the snapshot lists N tunnels, all "running"
#   stop_all                   ends everything started (also at exit)
# Needs $build (the optimised build tree) and $work (a scratch folder).
# The engine ($engine, the daemon's -gost) is the real GOST v3 where TARNEL_GOST_BIN names
# one, and the relay node is then the same program; otherwise both are the stand-ins.

bench_pids=()
stop_all() {
  for pid in "${bench_pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bench_pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

if [ -n "${TARNEL_GOST_BIN:-}" ]; then
  engine=$TARNEL_GOST_BIN
  echo "bench: engine: the real GOST v3 from TARNEL_GOST_BIN=$engine, which is the relay node too"
else
  engine=$build/standins/engine/gost
  echo "bench: engine: the stand-in, with the relay stand-in (set TARNEL_GOST_BIN to run a real GOST v3)"
fi

require_build() {
  local missing=0 program
  for program in client/tarneld standins/engine/gost standins/controlplane/controlplane standins/relay/relay; do
    [ -x "$build/$program" ] || missing=1
  done
  if [ "$missing" = 1 ]; then
    echo "$0: build the optimised programs first:" >&2
    echo "  cmake --preset linux-release && cmake --build --preset linux-release" >&2
    exit 1
  fi
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
      { echo "$0: $tool is missing (scripts/bootstrap)" >&2; exit 1; }
  done
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_for_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

# The relay node: its link address goes into $dir/relay.addr once it listens.
start_relay() {
  local dir=$1 address pid
  if [ -n "${TARNEL_GOST_BIN:-}" ]; then
    address=127.0.0.1:$(free_port)
    "$TARNEL_GOST_BIN" -L "relay+tls://$address?bind=true" >"$dir/relay.log" 2>&1 &
    pid=$!
    bench_pids+=($pid)
    for _ in $(seq 100); do
      (exec 3<>"/dev/tcp/${address%:*}/${address#*:}") 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || { echo "$0: the relay node ended at start:" >&2; cat "$dir/relay.log" >&2; exit 1; }
    echo "$address" >"$dir/relay.addr"
  else
    "$build/standins/relay/relay" -listen 127.0.0.1:0 -ports 20001-29999 -port-file "$dir/relay.addr" \
      >"$dir/relay.log" 2>&1 &
    bench_pids+=($!)
    wait_for_file "$dir/relay.addr"
  fi
}

start_standins() {
  local dir=$1 tunnels=$2
  mkdir -p "$dir"
  python3 - "$tunnels" >"$dir/seed.json" <<'PY'
import json, sys
n = int(sys.argv[1])
print(json.dumps({
  "nodes": [{"id": 1, "name": "bench", "region": "local", "host": "127.0.0.1",
             "relay_addr": "127.0.0.1:7000", "ports": {"min": 20001, "max": 29999}}],
  "accounts": [{"account": "bench@tarnel.local", "password": "bench-password", "plan": "bench",
                "expires_at": "2030-01-01T00:00:00Z", "bandwidth_mbps": 100,
                "quota": {"name": "q-bench", "limit": "10GB", "direction": "total"},
                "tunnels": [{"id": i, "name": f"tunnel-{i}", "proto": "tcp", "node_id": 1,
                             "local_addr": f"127.0.0.1:{10000 + i}"} for i in range(1, n + 1)]}]}))
PY
  start_relay "$dir"
  "$build/standins/controlplane/controlplane" -listen 127.0.0.1:0 -seed "$dir/seed.json" \
    -port-file "$dir/cp.addr" -relay "$(cat "$dir/relay.addr")" >"$dir/cp.log" 2>&1 &
  bench_pids+=($!)
  wait_for_file "$dir/cp.addr"
  cp_url=http://$(cat "$dir/cp.addr")
}

start_daemon() {
  local dir=$1
  shift
  # Ports are picked beforehand: a command substitution on the daemon's own command
  # line would run in the forked shell and count as the daemon's start.
  ui=127.0.0.1:$(free_port)
  local engine_api=127.0.0.1:$(free_port)
  "$build/client/tarneld" -server "$cp_url" -account bench@tarnel.local -password bench-password \
    -gost "$engine" -state "$dir/state.json" \
    -ui "$ui" -local-api "$engine_api" "$@" >"$dir/daemon.log" 2>&1 &
  daemon=$!
  bench_pids+=($daemon)
}

# Tunnels listed, and of them running, in the daemon's snapshot: "LISTED RUNNING".
tunnel_counts() {
  curl -s "http://$ui/api/status" | python3 -c '
import json, sys
tunnels = json.load(sys.stdin).get("tunnels") or []
print(len(tunnels), sum(t.get("status") == "running" for t in tunnels))' 2>/dev/null || echo "0 0"
}

wait_all_running() {
  local want="$1 $1"
  for _ in $(seq 600); do [ "$(tunnel_counts)" = "$want" ] && return 0; sleep 0.2; done
  echo "$0: the snapshot never held $1 running tunnels ($(tunnel_counts))" >&2
  exit 1
}
