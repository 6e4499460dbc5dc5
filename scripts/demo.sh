#!/usr/bin/env bash
# Shows what the sensor does, against the PLC simulator on loopback: builds
# the sensor and the simulator when they are not built yet (without the
# tests, so no test framework is needed; the first build takes a few minutes
# on two cores, and a line every few seconds shows it going), then runs each
# check and says in one line what each run shows: the flag channels in PRTG's
# XML and as a Nagios plugin, the posture check recording its baseline,
# finding a changed program, --accept taking that change as the new
# baseline, then a stopped CPU in PRTG's XML, the program watch naming the
# block that changed, and the health check reporting a new diagnostic event
# once and no more on the next run. Its files (profile, simulator
# configurations, baselines, state) stay in a directory it names at the end.
#   scripts/demo.sh              in build/ (BUILD_DIR=... for another)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
started=$SECONDS

say() { printf '\n== %s\n' "$*"; }
elapsed() { echo "$((SECONDS - started)) s"; }

# A line every ten seconds while a long compilation prints nothing. The
# ticker's sleep writes nowhere and ends with it, so that nothing holds the
# demo's output open once the build is done.
start_ticker() {
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    while :; do
      sleep 10 </dev/null >/dev/null 2>&1 &
      sleeper=$!
      wait "$sleeper"
      echo "   ... still building, $(elapsed)"
    done
  ) &
  ticker=$!
}
stop_ticker() {
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
}

# The build's own progress lines, each with the time so far:
#   build_with_progress [CMAKE_ARG...]
build_with_progress() {
  local status=0
  start_ticker
  build_programs "$build" "$@" 2>&1 |
    while IFS= read -r line; do
      case $line in
        *"Building"* | *"Linking"* | *"Built target"*) printf '   [%4s s] %s\n' "$((SECONDS - started))" "${line#*] }" ;;
        *error* | *Error*) echo "$line" ;;
      esac
    done || status=$?
  stop_ticker
  return $status
}

. "$root/scripts/lib/build.sh"
if programs_missing "$build"; then
  . "$root/scripts/lib/require-packages.sh"
  require_packages --without-tests
  say "building the sensor, its library and the simulator in $build (the first build takes a few minutes on two cores)"
  # Tests and manual pages off only in a build directory the demo creates;
  # scripts/test.sh turns both on again in the same directory.
  options=()
  [ -f "$build/CMakeCache.txt" ] || options=(-DVONDRIK_TESTS=OFF -DVONDRIK_MANPAGES=OFF)
  build_with_progress "${options[@]}"
  echo "   built in $(elapsed)"
fi

. "$root/scripts/lib/plcsim.sh"
# The demo's files stay for a look afterwards; only the simulators stop.
base=$(mktemp -d "${TMPDIR:-/tmp}/vondrik-demo.XXXXXX")
mkdir "$base/simulators"
trap stop_plcsims EXIT

# The simulator reads its configuration again for every connection: changing
# the file between two runs changes the controller.
cp "$root/examples/plcsim.conf" "$base/press.conf"
start_plcsim "$base/simulators" "$build/plcsim" --config "$base/press.conf" --port 0
press_port=$plcsim_port
cp "$root/examples/plcsim-program.conf" "$base/program.conf"
start_plcsim "$base/simulators" "$build/plcsim" --config "$base/program.conf" --port 0
program_port=$plcsim_port
cp "$root/examples/plcsim-health.conf" "$base/health.conf"
start_plcsim "$base/simulators" "$build/plcsim" --config "$base/health.conf" --port 0
health_port=$plcsim_port
echo "simulated S7-300 CPUs on 127.0.0.1 ports $press_port, $program_port and $health_port; files in $base"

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

run "Flags: the eight attribute bits of one block (write or know-how protection lifted?) as channels in PRTG's EXE/XML format" \
  Press3.Prf DB=20,
run "The same run as a Nagios plugin (Icinga, Nagios, Checkmk), the controller named with -H, no profile file" \
  --dialect=nagios -H "127.0.0.1:$press_port" DB=20,
run "Posture, first run: CPU mode, protection and checksums recorded as the baseline" \
  --dialect=nagios --posture Press3.Prf DB=20,
echo "checksums program=8401D6C3" >>"$base/press.conf"
run "Posture after someone loaded a new program: CRITICAL until someone accepts the change" \
  --dialect=nagios --posture Press3.Prf DB=20,
run "Accepting the new program, by hand, with the monitor's options and --accept added: the new baseline" \
  --dialect=nagios --posture --accept Press3.Prf DB=20,
echo "cpu-mode stop" >>"$base/press.conf"
run "Posture in PRTG's EXE/XML after the CPU was stopped: the accepted program counts no more; CPU Running 0 is an error by its value lookup, which turns the sensor red" \
  --posture Press3.Prf DB=20,
run "Program watch, first run: every block's fingerprint recorded (read with two requests open at once)" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$program_port" --program
echo "block FC 12 checksum=0x1A2B" >>"$base/program.conf"
run "Program watch after FC 12 was edited: which block changed, and how" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$program_port" --program
run "Health, first run: the newest diagnostic event recorded, fault LEDs, forcing, cycle time" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$health_port" --health
echo "diag-event 0x3942 prio=26 ob=0x52 datid=0xC400 info1=0x0100 time=2016-02-08 23:35:12.500" >"$base/health.new"
cat "$base/health.conf" >>"$base/health.new"
mv "$base/health.new" "$base/health.conf"
run "Health after a module fault: the new event, with its meaning and time" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$health_port" --health
run "Health at the next scan: the event was reported once and is gone; only what is still wrong stays" \
  --dialect=nagios -C "$base" -H "127.0.0.1:$health_port" --health
stop_plcsims
trap - EXIT
echo
echo "the demo's files (profile, simulator configurations, baselines, health state) are in $base; remove it with: rm -r $base"
echo "demo done in $(elapsed)"
