#!/usr/bin/env bash
# Runs one interoperability test file with node's test runner:
#   run.sh <test file>   (QUILLFIN_BINARY / QUILLFIN_CRYPTOTOOL come from ctest)
# Installs the locked npm packages first when node_modules is missing; a lock
# keeps test files started in parallel from installing at the same time.
# Install scripts are skipped: dhive's native secp256k1 addon would need node
# headers from the network, and its pure JavaScript fallback serves.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
test_file="${1:?usage: run.sh <test file>}"
cd "$here"
(
  flock 9
  if [[ ! -d node_modules/@hiveio/dhive || ! -d node_modules/@hiveio/wax || ! -d node_modules/hive-tx ||
        ! -d node_modules/playwright-core ]]; then
    npm ci --ignore-scripts --no-audit --no-fund
  fi
) 9>"$here/.npm-install.lock"
exec node --test "$test_file"
