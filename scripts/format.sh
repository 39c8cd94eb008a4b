#!/usr/bin/env bash
# Our C++ sources (src/, tests/, bench/, the fuzz targets) as .clang-format
# lays them out.
#   scripts/format.sh          rewrites every file that differs
#   scripts/format.sh --check  changes nothing; lists each difference and
#                              exits 1 when there is one
# The files are those git tracks, or would (not ignored), in a checkout, else
# every C++ file found under those directories. The layout depends on the
# clang-format version: the one Debian ships (14) is taken when present, and
# CLANG_FORMAT names another.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fix
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      tool="$candidate"
      break
    fi
  done
fi
if [ -z "$tool" ] || ! command -v "$tool" >/dev/null 2>&1; then
  echo "format: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

dirs=(src tests bench)
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard -- "${dirs[@]/%//*.cpp}" \
             "${dirs[@]/%//*.h}")
else
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(find "${dirs[@]}" -path '*/node_modules' -prune -o \( -name '*.cpp' -o -name '*.h' \) \
             -type f -print0 | sort -z)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files found" >&2
  exit 1
fi

if [ "$mode" = fix ]; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi
if ! "$tool" --dry-run -Werror --style=file "${files[@]}"; then
  echo "format: the files above differ from .clang-format; 'make format' rewrites them" >&2
  exit 1
fi
