#!/usr/bin/env bash
# Runs the micro-benchmarks, then a load test with wrk against the started
# server (keep-alive, many connections), printing requests/s and latency
# percentiles. Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

echo "== micro-benchmarks"
"$build/bench/micro_benchmarks" --benchmark_min_time=0.2

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 18999)
"$build/quillfin" -port "$port" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  curl -s "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
  sleep 0.05
done

threads=$(nproc)
for method in condenser_api.get_dynamic_global_properties condenser_api.get_accounts; do
  echo "== load: $method (wrk, ${threads} threads, 64 connections, 10 s)"
  METHOD=$method wrk -t"$threads" -c64 -d10s --latency -s "$here/wrk-rpc.lua" "http://127.0.0.1:$port/" |
    grep -E "Requests/sec|Latency|50%|75%|90%|99%|requests in|Non-2xx|errors"
done

if [ -f "$here/../bench/broadcast_bench.sh" ]; then
  echo "== broadcast"
  "$here/../bench/broadcast_bench.sh" "$build" "$port"
fi
