#!/usr/bin/env bash
# Configures, builds and runs every test through CTest.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) build_dir=build-sanitize; cmake_args+=(-DVONDRIK_SANITIZE=ON) ;;
    -h|--help) sed -n '2,4p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

. scripts/lib/require-packages.sh
. scripts/lib/compiler-cache.sh
require_packages --with-capture

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
