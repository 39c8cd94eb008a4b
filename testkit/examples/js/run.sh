#!/usr/bin/env bash
# Runs one of the example suites against the built binary:
#   run.sh mocha | vitest   (QUILLFIN_BINARY comes from ctest)
# Installs the locked npm packages first when node_modules is missing; a lock
# keeps the suites started in parallel from installing at the same time.
# Install scripts are skipped: dhive's native secp256k1 addon would need node
# headers from the network, and its pure JavaScript fallback serves.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runner="${1:?usage: run.sh mocha|vitest}"
cd "$here"
(
  flock 9
  if [[ ! -d node_modules/mocha || ! -d node_modules/vitest || ! -d node_modules/@hiveio/dhive ||
        ! -e node_modules/quillfin-testkit ]]; then
    npm ci --ignore-scripts --no-audit --no-fund
  fi
) 9>"$here/.npm-install.lock"
case "$runner" in
  mocha) exec node_modules/.bin/mocha --timeout 30000 'test-mocha/*.test.mjs' ;;
  vitest) exec node_modules/.bin/vitest run --dir test-vitest ;;
  *) echo "unknown runner: $runner" >&2; exit 2 ;;
esac
