#!/usr/bin/env bash
# Installs every Debian package Quillfin needs to build, test (clang-format
# checks the layout, chromium shows the explorer page to its browser test),
# fuzz (clang and its libFuzzer runtime) and benchmark.
# Idempotent and quick when everything is present: it only calls apt-get
# for packages that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libboost-dev libsimdjson-dev librocksdb-dev libsecp256k1-dev libssl-dev
  libspdlog-dev libfmt-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  wrk curl nginx
  clang-16 libclang-rt-16-dev clang-format
  chromium
)
# The interoperability tests run Hive's JavaScript client libraries. Keep an
# existing Node.js (for example from another package source) when there is one.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
