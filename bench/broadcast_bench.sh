#!/usr/bin/env bash
# Broadcast benchmark: signed transfers over many connections against a
# quillfin server, printing accepted transactions per second.
#   bench/broadcast_bench.sh BUILD_DIR [PORT]
# With PORT, the server already running there is used (it must be in
# permissive mode); without, BUILD_DIR/quillfin is started on a free port.
# COUNT, CONNECTIONS and WORKERS override the load (4000, 64, up to 8).
set -euo pipefail
build=${1:-build}
port=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
interop="$here/../tests/interop"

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

if [[ -z "$port" ]]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "$build/quillfin" -port "$port" >/dev/null 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    curl -s "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.05
  done
fi

node "$here/broadcast_bench.mjs" --url "http://127.0.0.1:$port/" \
  --count "${COUNT:-4000}" --connections "${CONNECTIONS:-64}" ${WORKERS:+--workers "$WORKERS"}
