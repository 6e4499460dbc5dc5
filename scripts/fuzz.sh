#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in
# build-fuzz/ and runs each for SECONDS seconds (default 60) over a copy of
# its seed corpus, so the committed corpus never grows by itself.
#   scripts/fuzz.sh [SECONDS]
# Fails when a target finds a crash, and names the input that caused it. To
# keep a found input as a regression test, copy it to
# tests/fuzz/corpus/<target>/regression-<what-it-found>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

# clang 14 and its libFuzzer runtime (libclang-rt-14-dev on Debian).
fuzzer_runtime_present() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}
. scripts/lib/require-packages.sh
if ! command -v clang++ >/dev/null || ! fuzzer_runtime_present; then
  install_packages_or_stop clang libclang-rt-14-dev
fi

build_dir=build-fuzz
targets=(controller_answers szl_answers block_answers health_lists kept_files profile_reader integer_conversion block_selection web_answers)
. scripts/lib/build.sh
jobs=$(build_jobs)

. scripts/lib/compiler-cache.sh
CXX=clang++ cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVONDRIK_FUZZ=ON -DVONDRIK_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in "${targets[@]}"; do
  corpus="$work/corpus-$target"
  artifacts="$build_dir/fuzz/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/
  echo "== $target: $seconds s"
  if ! "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    crash=$(ls -t "$artifacts" 2>/dev/null | head -n 1)
    echo "fuzz.sh: $target failed; input: ${crash:+$artifacts$crash}" >&2
    failed+=("$target")
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
  fi
done

echo "$(( ${#targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
