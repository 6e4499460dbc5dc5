#!/usr/bin/env bash
# Configures, builds and runs every test through CTest.
#   scripts/test.sh              normal build in build/ (g++)
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-sanitize/,
#                                with clang when it is installed (the project's
#                                clang build of the whole suite), else g++
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/: only the
#                                tests labelled "threads" (library handles used
#                                from several threads at once)
# Each build directory is configured with the tests on, whatever an earlier
# scripts/demo.sh or hand build left in its cache, and a run in which no test
# ran fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
# Every build of this script builds the tests and the manual pages and treats
# compiler warnings as errors.
cmake_args=(-DVONDRIK_WERROR=ON -DVONDRIK_TESTS=ON -DVONDRIK_MANPAGES=ON)
build_targets=()
ctest_args=()
tsan=false
for arg in "$@"; do
  case "$arg" in
    --sanitize)
      build_dir=build-sanitize
      cmake_args+=(-DVONDRIK_SANITIZE=ON)
      if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
        cmake_args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      else
        echo "note: clang is not installed; the sanitizer build uses the default compiler" >&2
      fi ;;
    --tsan)
      tsan=true
      build_dir=build-tsan
      cmake_args+=(-DVONDRIK_TSAN=ON)
      build_targets=(--target ostrel_thread_tests)
      ctest_args=(-L threads) ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

. scripts/lib/require-packages.sh
. scripts/lib/compiler-cache.sh
require_packages --with-capture

# ThreadSanitizer needs its fixed memory layout; on kernels with many bits of
# address randomisation (vm.mmap_rnd_bits above 28) its programs stop at
# start. Then everything that runs them (the build discovers the tests by
# running them) runs with randomisation off for this process tree.
runner=()
if $tsan; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  echo 'int main() { return 0; }' >"$probe/probe.cpp"
  "${CXX:-c++}" -fsanitize=thread "$probe/probe.cpp" -o "$probe/probe"
  if ! "$probe/probe" >/dev/null 2>&1; then
    if setarch "$(uname -m)" -R "$probe/probe" >/dev/null 2>&1; then
      echo "note: ThreadSanitizer needs address randomisation off here; running under setarch -R" >&2
      runner=(setarch "$(uname -m)" -R)
    else
      echo "ThreadSanitizer programs do not start on this machine:" >&2
      "$probe/probe" || true
      exit 1
    fi
  fi
fi

. scripts/lib/build.sh
jobs=$(build_jobs)
cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" "${cmake_args[@]}"
"${runner[@]}" cmake --build "$build_dir" -j "$jobs" "${build_targets[@]}"
"${runner[@]}" ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" "${ctest_args[@]}"
