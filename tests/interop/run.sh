#!/usr/bin/env bash
# Runs the dhive interoperability test against the given quillfin_cryptotool.
# Installs the locked npm packages first when node_modules is missing.
# Install scripts are skipped: dhive's native secp256k1 addon would need
# node headers from the network, and its pure JavaScript fallback serves.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="${1:?usage: run.sh <path to quillfin_cryptotool>}"
cd "$here"
if [[ ! -d node_modules/@hiveio/dhive ]]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi
QUILLFIN_CRYPTOTOOL="$tool" exec node --test dhive_interop.test.mjs
