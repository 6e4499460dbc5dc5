#!/usr/bin/env bash
# Shows what the sensor does, against the PLC simulator on loopback: builds
# the sensor and the simulator when they are not built yet (the first build
# takes a few minutes on two cores; a line every few seconds shows it going),
# then runs each check once and says in one line what each run shows:
# the flag channels in PRTG's XML, the same as a Nagios plugin, the posture
# check recording its baseline and then finding a changed program, the
# program watch naming the block that changed, and the health check
# reporting a new diagnostic event.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
started=$SECONDS

say() { printf '\n== %s\n' "$*"; }
elapsed() { echo "$((SECONDS - started)) s"; }

# The build's own progress lines, each with the time so far, and a line every
# ten seconds while a long compilation prints nothing.
build_with_progress() {
  local ticker
  ( while sleep 10; do echo "   ... still building, $(elapsed)"; done ) &
  ticker=$!
  local status=0
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vondrik plcsim 2>&1 |
    while IFS= read -r line; do
      case $line in
        *"Building"* | *"Linking"* | *"Built target"*) printf '   [%4s s] %s\n' "$((SECONDS - started))" "${line#*] }" ;;
        *error* | *Error*) echo "$line" ;;
      esac
    done || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return $status
}

if [ ! -x "$build/vondrik" ] || [ ! -x "$build/plcsim" ]; then
  . "$root/scripts/lib/require-packages.sh"
  require_packages
  say "building the sensor, its library and the simulator in $build (the first build takes a few minutes on two cores)"
  . "$root/scripts/lib/compiler-cache.sh"
  cmake -S "$root" -B "$build" "${compiler_cache_args[@]}" -DVONDRIK_TESTS=OFF >/dev/null
  build_with_progress
  echo "   built in $(elapsed)"
fi

. "$root/scripts/lib/plcsim.sh"
base=$(mktemp -d)
cleanup() {
  stop_plcsims
  rm -rf "$base"
}
trap cleanup EXIT

# The simulator reads its configuration again for every connection: changing
# the file between two runs changes the controller.
cp "$root/examples/plcsim.conf" "$base/press.conf"
start_plcsim "$base" "$build/plcsim" --config "$base/press.conf" --port 0
press_port=$plcsim_port
cp "$root/examples/plcsim-program.conf" "$base/program.conf"
start_plcsim "$base" "$build/plcsim" --config "$base/program.conf" --port 0
program_port=$plcsim_port
cp "$root/examples/plcsim-health.conf" "$base/health.conf"
start_plcsim "$base" "$build/plcsim" --config "$base/health.conf" --port 0
health_port=$plcsim_port
echo "simulated S7-300 CPUs on 127.0.0.1 ports $press_port, $program_port and $health_port; base directory $base"

# A profile as a monitor's installation holds it (CR LF line ends).
printf '%s\r\n' "IP-Addr....: 127.0.0.1:$press_port" "SPS-Rack...: 0" "SPS-Slot...: 2" \
  "SPS-Type...: S7 - 300" "SPS-ConTyp.: P" "Description: Press 3" "* DB.20: Recipe data" >"$base/Press3.Prf"

run() {
  local what=$1
  shift
  say "$what"
  echo "\$ vondrik $*"
  local code=0
  (cd "$base" && "$build/vondrik" "$@") | tr -d '\r' || code=$?
  echo "-- exit code $code"
}

run "The flag bits of DB 20 as eight channels in PRTG's EXE/XML format" Press3.Prf DB=20,
run "The same run as a Nagios plugin (Icinga, Nagios, Checkmk), the controller named with -H, no profile file" \
  --dialect=nagios -H "127.0.0.1:$press_port" DB=20,
run "Posture, first run: CPU mode, protection and checksums recorded as the baseline" \
  --dialect=nagios --posture Press3.Prf DB=20,
echo "checksums program=8401D6C3" >>"$base/press.conf"
echo "cpu-mode stop" >>"$base/press.conf"
run "Posture after someone loaded a program and stopped the CPU: CRITICAL, the reasons first" \
  --dialect=nagios --posture Press3.Prf DB=20,
run "Program watch, first run: every block's fingerprint recorded (read with two requests open at once)" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$program_port" --program
echo "block FC 12 checksum=0x1A2B" >>"$base/program.conf"
run "Program watch after FC 12 was edited: which block changed, and how" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$program_port" --program
run "Health, first run: the newest diagnostic event recorded, fault LEDs, forcing, cycle time" \
  --dialect=nagios -H "127.0.0.1:$health_port" --health
echo "diag-event 0x3942 prio=26 ob=0x52 datid=0xC400 info1=0x0100 time=2016-02-08 23:35:12.500" >"$base/health.new"
cat "$base/health.conf" >>"$base/health.new"
mv "$base/health.new" "$base/health.conf"
run "Health after a module fault: the new event once, with its meaning and time" \
  --dialect=nagios -H "127.0.0.1:$health_port" --health
echo
echo "demo done in $(elapsed)"
