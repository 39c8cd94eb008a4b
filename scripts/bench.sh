#!/usr/bin/env bash
# Runs the micro-benchmarks, then the load benchmarks: wrk against nginx
# (serving a fixed JSON body) and against quillfin, one after the other on the
# same pinned cores, printing requests/s and p99 latency for each beside
# nginx's and the ratio. Then signed-transfer broadcasts (pre-signed bodies
# sent by wrk, every answer checked), then read latencies as the store grows
# (bench/scale_bench.mjs, server on the same 2 cores) with stored bytes
# beside the resident set.
#   scripts/bench.sh BUILD_DIR
# Environment: BENCH_SECONDS (per load run, default 6), BENCH_MEMORY=0 skips
# the resident-memory run after large requests, BENCH_MICRO=0 skips
# the micro-benchmarks, BENCH_BROADCAST=0 skips the broadcast runs,
# BROADCAST_COUNT (pre-signed transfers per broadcast run, default 390000),
# BENCH_STARTUP=0 skips the start-up from state files (STARTUP_ACCOUNTS,
# default 10000,100000, sizes them), BENCH_SCALE=0 skips the growing-store table, SCALE_STAGES (default
# 100,1000,10000,100000) and SCALE_CALLS (default 15) shape it.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${BENCH_SECONDS:-6}

if [[ "${BENCH_MICRO:-1}" != 0 ]]; then
  echo "== micro-benchmarks"
  "$build/bench/micro_benchmarks" --benchmark_min_time=0.2
fi

for tool in wrk nginx taskset curl python3; do
  if ! command -v "$tool" >/dev/null 2>&1 && [[ ! -x /usr/sbin/$tool ]]; then
    echo "$tool not found (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- Cores: the server gets two, the load generator up to four others.
mapfile -t cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
if ((${#cpus[@]} >= 6)); then
  server_cpus="${cpus[0]},${cpus[1]}"
  load=("${cpus[@]:2:4}")
  load_cpus=$(IFS=,; echo "${load[*]}")
  load_threads=${#load[@]}
  echo "== machine: $(nproc) usable cores; servers pinned to cores $server_cpus, wrk to $load_cpus"
else
  server_cpus=$(IFS=,; echo "${cpus[*]}")
  load_cpus=$server_cpus
  load_threads=${#cpus[@]}
  echo "== machine: only ${#cpus[@]} usable cores: servers and wrk share all of them (figures are rough)"
fi
model=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ //' || true)
[[ -n "$model" ]] && echo "   cpu: $model"

freePort() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
waitFor() {  # URL PID
  for _ in $(seq 200); do
    curl -s -o /dev/null "$1" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || { echo "server exited before answering" >&2; return 1; }
    sleep 0.05
  done
  echo "server did not answer at $1" >&2
  return 1
}

# ---- nginx serving one fixed 220-byte JSON body on every request.
nginx_port=$(freePort)
mkdir -p "$work/nginx/logs"
body='{"jsonrpc":"2.0","result":{"head_block_number":1234567,"head_block_id":"0012d687c0ffee00000000000000000000000000","time":"2026-12-21T13:00:00","current_witness":"initminer","current_supply":"1000000.000 HIVE"},"id":1}'
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
master_process on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 3600s;
  client_body_buffer_size 16k;
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      default_type application/json;
      return 200 '$body';
    }
  }
}
EOF
taskset -c "$server_cpus" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" \
  2>"$work/nginx/logs/stderr" &
pids+=($!)
waitFor "http://127.0.0.1:$nginx_port/" "${pids[-1]}"

# ---- quillfin (in-memory store, permissive so pre-signed transfers verify).
q_port=$(freePort)
taskset -c "$server_cpus" "$build/quillfin" -port "$q_port" >"$work/quillfin.log" 2>&1 &
q_pid=$!
pids+=($q_pid)
waitFor "http://127.0.0.1:$q_port/" "$q_pid"

# wrk, pinned to the load cores: prints "<req/s> <p99 ms> <errors>".
runWrk() {  # CONNECTIONS URL [wrk args...]
  local c=$1 url=$2
  shift 2
  local out
  out=$(taskset -c "$load_cpus" wrk -t"$load_threads" -c"$c" -d"${seconds}s" --latency "$@" "$url")
  awk '
    /Requests\/sec/ { rps = $2 }
    /^ +99%/ { v = $2; unit = v; gsub(/[0-9.]/, "", unit); n = v + 0;
               if (unit == "us") n /= 1000; else if (unit == "s") n *= 1000; p99 = n }
    /Non-2xx/ { err += $NF }
    /Socket errors/ { err += 1 }
    /^bad answers/ { err += $3 }
    END { printf "%.0f %.2f %d\n", rps, p99, err }' <<<"$out"
}

body_of() {  # METHOD PARAMS
  printf '{"jsonrpc":"2.0","method":"%s","params":%s,"id":1}' "$1" "$2"
}

echo
echo "== request path: req/s and p99 at 64 and 256 keep-alive connections, ${seconds} s each"
printf '%-46s %10s %9s %10s %9s   %s\n' "call" "c64 req/s" "p99 ms" "c256 req/s" "p99 ms" "ratio to nginx (rate c64/c256, p99 c64/c256)"
declare -A ng_rps ng_p99
for c in 64 256; do
  read -r r p _ < <(runWrk "$c" "http://127.0.0.1:$nginx_port/" -s "$here/wrk-rpc.lua")
  ng_rps[$c]=$r
  ng_p99[$c]=$p
done
printf '%-46s %10s %9s %10s %9s   %s\n' "nginx fixed body (${#body} bytes)" "${ng_rps[64]}" "${ng_p99[64]}" \
  "${ng_rps[256]}" "${ng_p99[256]}" "1"

calls=(
  "condenser_api.get_version|[]|fixed answer"
  "condenser_api.get_reward_fund|[\"post\"]|canned answer"
  "condenser_api.get_dynamic_global_properties|[]|head read"
  "condenser_api.get_accounts|[[\"alice\",\"bob\"]]|two accounts"
)
for entry in "${calls[@]}"; do
  IFS='|' read -r method params what <<<"$entry"
  # The answer must be a result before its rate means anything.
  answer=$(curl -s -H 'Content-Type: application/json' -d "$(body_of "$method" "$params")" \
    "http://127.0.0.1:$q_port/")
  if [[ "$answer" != *'"result":'* ]]; then
    echo "$method answered without a result: $answer" >&2
    exit 1
  fi
  declare -A q_rps q_p99 q_err
  for c in 64 256; do
    read -r r p e < <(METHOD=$method PARAMS=$params runWrk "$c" "http://127.0.0.1:$q_port/" \
      -s "$here/wrk-rpc.lua")
    q_rps[$c]=$r
    q_p99[$c]=$p
    q_err[$c]=$e
  done
  ratios=$(python3 -c "import sys; a=list(map(float,sys.argv[1:])); print('%.2f / %.2f, %.1f / %.1f' % (a[0]/a[1], a[2]/a[3], a[4]/a[5], a[6]/a[7]))" \
    "${q_rps[64]}" "${ng_rps[64]}" "${q_rps[256]}" "${ng_rps[256]}" \
    "${q_p99[64]}" "${ng_p99[64]}" "${q_p99[256]}" "${ng_p99[256]}")
  errors=""
  ((q_err[64] + q_err[256] > 0)) && errors="  (${q_err[64]}+${q_err[256]} failed answers)"
  printf '%-46s %10s %9s %10s %9s   %s%s\n' "${method#condenser_api.} ($what)" "${q_rps[64]}" "${q_p99[64]}" \
    "${q_rps[256]}" "${q_p99[256]}" "$ratios" "$errors"
done

if [[ "${BENCH_BROADCAST:-1}" != 0 ]]; then
  echo
  "$here/../bench/broadcast_bench.sh" "$build" "$server_cpus" "$load_cpus" "$load_threads"
fi

if [[ "${BENCH_SCALE:-1}" != 0 ]]; then
  echo
  echo "== reads as the store grows (server on cores $server_cpus)"
  if command -v node >/dev/null 2>&1; then
    taskset -c "$load_cpus" node "$here/../bench/scale_bench.mjs" --server "$build/quillfin" \
      --stages "${SCALE_STAGES:-100,1000,10000,100000}" --calls "${SCALE_CALLS:-15}" \
      --server-cpus "$server_cpus" --workers "$load_threads"
  else
    echo "node not found: growing-store table skipped"
  fi
fi

if [[ "${BENCH_STARTUP:-1}" != 0 ]]; then
  echo
  echo "== start-up from a state file (server on cores $server_cpus)"
  taskset -c "$server_cpus" python3 "$here/../bench/startup_bench.py" "$build/quillfin" \
    --accounts "${STARTUP_ACCOUNTS:-10000,100000}"
fi

if [[ "${BENCH_MEMORY:-1}" != 0 ]]; then
  echo
  echo "== memory after large requests"
  python3 "$here/bench_memory.py" "$build/quillfin"
fi
