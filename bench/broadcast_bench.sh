#!/usr/bin/env bash
# Broadcast benchmark: pre-signed transfers (signed with dhive) sent by wrk,
# every answer checked, printing accepted transactions per second: on a fresh
# server pinned to 2 cores, on the same server once it stores about 100k
# transactions, and on a fresh server pinned to 8 cores (where the machine
# has enough). Every transfer is sent once: the bodies are cut into a
# measured part, a filling part and a second measured part.
#   bench/broadcast_bench.sh BUILD_DIR SERVER_CPUS LOAD_CPUS LOAD_THREADS
# SERVER_CPUS is the 2-core list; the 8-core run takes the first 8 usable
# cores and the load the next ones. Environment: BROADCAST_SECONDS (per
# measured run, default 2), BROADCAST_COUNT (signed bodies, default 390000:
# 150k per measured part, enough for 75k/s, and 90k that fill the store to
# about 100k or more).
# The signed bodies are kept in BUILD_DIR/bench-cache while their expiration
# is more than 15 minutes away.
set -euo pipefail
build=$(cd "$1" && pwd)
server_cpus=$2
load_cpus=$3
load_threads=$4
here=$(cd "$(dirname "$0")" && pwd)
interop="$here/../tests/interop"
seconds=${BROADCAST_SECONDS:-2}
count=${BROADCAST_COUNT:-390000}
part=$((count * 5 / 13))

echo "== broadcast: signed transfers sent by wrk, ${seconds} s per run, every answer checked"
if ! command -v node >/dev/null 2>&1; then
  echo "node not found: broadcast benchmark skipped"
  exit 0
fi
(
  flock 9
  if [[ ! -d "$interop/node_modules/@hiveio/dhive" ]]; then
    (cd "$interop" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
  fi
) 9>"$interop/.npm-install.lock"

# ---- Signed bodies, reused while they stay valid for a while.
cache="$build/bench-cache"
mkdir -p "$cache"
now=$(date -u +%s)
bodies=""
for f in "$cache"/transfers-"$count"-*.jsonl; do
  [[ -f "$f" ]] || continue
  expires=${f##*-}
  expires=${expires%.jsonl}
  if ((expires - now > 900)); then bodies=$f; else rm -f "$f"; fi
done
if [[ -z "$bodies" ]]; then
  expires=$((now + 3500))
  bodies="$cache/transfers-$count-$expires.jsonl"
  echo "   signing $count transfers with dhive..."
  node "$here/sign_transfers.mjs" --out "$bodies.tmp" --count "$count" \
    --expiration "$(date -u -d "@$expires" +%Y-%m-%dT%H:%M:%S)"
  mv "$bodies.tmp" "$bodies"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

startServer() {  # CPUS -> sets port and pid
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  taskset -c "$1" "$build/quillfin" -port "$port" >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.05
  done
  echo "quillfin did not start" >&2
  exit 1
}

# Sends bodies [FIRST, LAST) for SECONDS; prints "<accepted> <bad> <ran
# out>" and shows the first bad answer on stderr.
sendBodies() {  # LOAD_CPUS THREADS FIRST LAST SECONDS
  local out
  out=$(BODIES=$bodies THREADS=$2 FIRST=$3 LAST=$4 taskset -c "$1" wrk -t"$2" -c64 -d"$5s" \
    -s "$here/wrk-broadcast.lua" "http://127.0.0.1:$port/")
  grep '^first bad answer' <<<"$out" >&2 || true
  awk '/^broadcast answers:/ { print $3, $5, $7 }' <<<"$out"
}

report() {  # LABEL ACCEPTED BAD RAN_OUT
  local note=""
  (($3 > 0)) && note="  ($3 bad answers)"
  (($4 > 0)) && note="$note  (ran out of bodies: a lower bound; raise BROADCAST_COUNT)"
  printf '   %-52s %8.0f accepted/s%s\n' "$1" "$(python3 -c "print($2/$seconds)")" "$note"
}

# ---- 2 cores, fresh store; then filled to about 100k stored; then again.
startServer "$server_cpus"
read -r accepted bad ran_out < <(sendBodies "$load_cpus" "$load_threads" 0 "$part" "$seconds")
rate2=$(python3 -c "print($accepted/$seconds)")
report "2 cores, fresh store" "$accepted" "$bad" "$ran_out"
# The filling part is sent once, whole (the filler answers after it are not
# counted), for long enough at the measured rate.
fill_end=$((count - part))
fill_seconds=$(python3 -c "print(int(($fill_end-$part)/max($rate2,1000)*1.5)+3)")
read -r more _ _ < <(sendBodies "$load_cpus" "$load_threads" "$part" "$fill_end" "$fill_seconds")
stored=$((accepted + more))
read -r accepted bad ran_out < <(sendBodies "$load_cpus" "$load_threads" "$fill_end" "$count" "$seconds")
report "2 cores, $stored stored" "$accepted" "$bad" "$ran_out"
kill "$pid"
wait "$pid" 2>/dev/null || true

# ---- 8 cores, fresh store.
mapfile -t cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
if ((${#cpus[@]} >= 10)); then
  wide=$(IFS=,; echo "${cpus[*]:0:8}")
  rest=("${cpus[@]:8:4}")
  wide_load=$(IFS=,; echo "${rest[*]}")
  startServer "$wide"
  # A fresh server: every body is new to it, so all of them may be sent.
  read -r accepted bad ran_out < <(sendBodies "$wide_load" "${#rest[@]}" 0 "$count" "$seconds")
  report "8 cores, fresh store" "$accepted" "$bad" "$ran_out"
  python3 -c "print('   8 cores / 2 cores: %.2fx' % (($accepted/$seconds)/max($rate2,1)))"
else
  echo "   8-core run skipped: only ${#cpus[@]} usable cores"
fi
