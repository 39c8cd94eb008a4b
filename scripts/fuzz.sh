#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time, starting from its seed
# corpus in tests/fuzz/corpus/<target>/ (which also holds every crash input
# found so far, so each run replays them first).
#   scripts/fuzz.sh BUILD_DIR SECONDS_PER_TARGET
# New corpus entries go to BUILD_DIR/fuzz-corpus/<target>/; a crash leaves
# its input in BUILD_DIR/fuzz-crashes/ and fails the run: fix it, then keep
# the input as a regression case in tests/fuzz/corpus/<target>/.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
targets=(http_request_fuzz json_reader_fuzz transaction_fuzz asset_fuzz keycodec_fuzz dispatch_fuzz)
mkdir -p "$build/fuzz-crashes"
failed=()
for t in "${targets[@]}"; do
  seeds="$here/tests/fuzz/corpus/$t"
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  echo "== $t: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=4096 -max_len=65536 -print_final_stats=0 \
      -artifact_prefix="$build/fuzz-crashes/$t-" "$work" "$seeds" \
      >"$build/fuzz-crashes/$t.log" 2>&1; then
    failed+=("$t")
    tail -40 "$build/fuzz-crashes/$t.log"
  else
    grep -E "^#[0-9]+.*(DONE|pulse)" "$build/fuzz-crashes/$t.log" | tail -1 || true
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzzing found crashes in: ${failed[*]} (inputs in $build/fuzz-crashes/)" >&2
  exit 1
fi
echo "fuzzing: no crashes"
