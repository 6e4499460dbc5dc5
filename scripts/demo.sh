#!/usr/bin/env bash
# Shows the sensor at work: starts the PLC simulator on a free loopback port,
# writes a profile for it into a scratch base directory, runs the sensor once
# per output dialect and once with the test profile, prints what each run
# wrote and the trace, and stops the simulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")

if [ ! -x "$build/vondrik" ] || [ ! -x "$build/plcsim" ]; then
  . "$root/scripts/lib/require-packages.sh"
  require_packages
  echo "== building in $build"
  . "$root/scripts/lib/compiler-cache.sh"
  cmake -S "$root" -B "$build" "${compiler_cache_args[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vondrik plcsim >/dev/null
fi

. "$root/scripts/lib/plcsim.sh"
base=$(mktemp -d)
cleanup() {
  stop_plcsims
  rm -rf "$base"
}
trap cleanup EXIT

start_plcsim "$base" "$build/plcsim" --config "$root/examples/plcsim.conf" --port 0
port=$plcsim_port
echo "== plcsim (examples/plcsim.conf) listens on 127.0.0.1:$port"

# A profile as a monitor's installation would hold it, with CR LF line ends.
profile() {
  printf '%s\r\n' \
    "IP-Addr....: 127.0.0.1:$port" \
    "SPS-Rack...: 0" \
    "SPS-Slot...: 2" \
    "SPS-Type...: S7 - 300" \
    "SPS-ConTyp.: P" \
    "$@" \
    "Description: Demo press" \
    "* DB.20: Recipe data"
}
profile > "$base/Demo.Prf"
profile "SPS-Profile: Demo.Prf" > "$base/Profiler.Prf"

show() {
  echo
  echo "== vondrik $*   (base directory $base)"
  local code=0
  (cd "$base" && "$build/vondrik" "$@") | tr -d '\r' || code=$?
  echo "-- exit code $code"
}

show Demo.Prf DB=20,
show --dialect=statistic Demo.Prf DB=20,
show --dialect=context Demo.Prf FB=3,
show Demo.Prf DB=99,
show Profiler.Prf DB=20,
echo
echo "== $base/Profiler.Trc"
tr -d '\r' < "$base/Profiler.Trc"
