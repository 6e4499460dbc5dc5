#!/usr/bin/env bash
# Runs the real sensor under valgrind memcheck once per way a run can end
# (success, connection failure, controller error, run abort, conversion
# failure), against plcsim on loopback, with the test profile so that the
# trace file is open too. Each run must end with its expected exit code and
# document, without memory errors, without any leak (still reachable blocks
# count too; scripts/valgrind.supp names the one deliberate allocation kept),
# and with nothing open at exit but standard input, output and error. The
# conversion failure is the exception: such a run ends on the spot, leaving
# its memory, its connection and its trace file to the system, so there only
# memory errors count.
#   scripts/valgrind.sh            uses (and if needed builds) build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/lib/require-packages.sh"
command -v valgrind >/dev/null || install_packages_or_stop valgrind

. "$root/scripts/lib/build.sh"
build_programs "$build" >/dev/null

. "$root/scripts/lib/plcsim.sh"
work=$(mktemp -d)
cleanup() {
  stop_plcsims
  rm -rf "$work"
}
trap cleanup EXIT

write_press_config "$work/sim.conf" "2025-12-15 08:15:02"
start_plcsim "$work" "$build/plcsim" --config "$work/sim.conf" --port 0
port=$plcsim_port

profile() {  # ADDRESS
  printf '%s\r\n' "IP-Addr....: $1" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
    "SPS-ConTyp.: P" "SPS-Profile: Press3.Prf" "Description: Press 3" "* DB.20: Recipe data"
}

passed=0
failed=0
# NAME ADDRESS BLOCK EXPECTED-EXIT-CODE TEXT-EXPECTED-ON-STDOUT-OR-STDERR
check_run() {
  local name=$1 address=$2 block=$3 expected_code=$4 expected_text=$5 ends_on_the_spot=${6:-}
  local dir="$work/$name"
  local leak_errors=all
  [ -n "$ends_on_the_spot" ] && leak_errors=none
  mkdir -p "$dir"
  profile "$address" > "$dir/Profiler.Prf"
  local code=0
  # Only standard input, output and error reach the sensor: descriptors this
  # shell holds (the simulator's pipe among them) are closed first. Valgrind
  # reports on standard error, as a log file would count as an open descriptor.
  (
    cd "$dir"
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-"
    done
    exec valgrind --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds="$leak_errors" \
      --error-exitcode=99 --track-fds=yes --log-fd=2 --suppressions="$root/scripts/valgrind.supp" \
      "$build/vondrik" Profiler.Prf "$block" < /dev/null > "$dir/out" 2> "$dir/err"
  ) || code=$?
  local problems=()
  [ "$code" -eq "$expected_code" ] || problems+=("exit code $code, expected $expected_code")
  grep -qF -- "$expected_text" "$dir/out" "$dir/err" || problems+=("no \"$expected_text\" in its output")
  [ -n "$ends_on_the_spot" ] || grep -q "FILE DESCRIPTORS: 3 open (3 std) at exit" "$dir/err" ||
    problems+=("descriptors left open at exit")
  # Every leak kind counts as an error, so this covers leaks too.
  grep -q "ERROR SUMMARY: 0 errors" "$dir/err" || problems+=("memory errors or leaks")
  [ -s "$dir/Profiler.Trc" ] || problems+=("no trace written")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok     $name"
    passed=$((passed + 1))
  else
    echo "FAILED $name: ${problems[*]}"
    sed 's/^/    /' "$dir/out" "$dir/err"
    failed=$((failed + 1))
  fi
}

check_run success            "127.0.0.1:$port" DB=20, 0 "<Text>(SPS) Press 3 - Block-Info: DB=20 / Recipe data</Text>"
check_run connection-failure "127.0.0.1:1"     DB=20, 0 "<Text>Unit Connection: SPS TCP : connection refused"
check_run controller-error   "127.0.0.1:$port" DB=99, 0 "<Text>Block-Info: SPS CPU : Error 0xD209"
check_run run-abort          "127.0.0.1:$port" XX=5,  0 "<Text>Error 1007: Wrong Block-Type XX...</Text>"
check_run conversion-failure "127.0.0.1:$port" DB=20  1 "vondrik: the block selection \"DB=20\" has no \",\" after its number" on-the-spot

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
