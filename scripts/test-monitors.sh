#!/usr/bin/env bash
# Runs the sensor's nagios dialect inside two real monitors, Icinga 2 and
# Nagios Core 4, and checks what each monitor made of it.
#
#   scripts/test-monitors.sh [BUILD_DIR]     (default build/, as scripts/test.sh leaves it)
#
# Installs icinga2 and nagios4-core (and curl and jq for the API) when missing,
# as root. For each monitor: a throw-away configuration directory with one host
# and services whose check command runs BUILD_DIR/vondrik with -C into a
# scratch base directory against plcsim on loopback; the monitor runs in the
# foreground, the test forces every check at once, reads state, plugin output
# and parsed performance data back from the monitor (Icinga 2: its REST API
# and its own parse_performance_data; Nagios: status.dat and the performance
# data file), asserts them and stops the monitor by its process id.
# The CheckCommand and the command and service definitions come from
# scripts/monitors/, the same text as the snippets in the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
monitors=$root/scripts/monitors
started=$(date +%s)

# -- packages and build -------------------------------------------------------

. "$root/scripts/lib/require-packages.sh"
needed=()
command -v icinga2 >/dev/null 2>&1 || needed+=(icinga2)
command -v nagios4 >/dev/null 2>&1 || needed+=(nagios4-core)
command -v curl >/dev/null 2>&1 || needed+=(curl)
command -v jq >/dev/null 2>&1 || needed+=(jq)
install_packages_or_stop "${needed[@]}"

if [ ! -x "$build/vondrik" ] || [ ! -x "$build/plcsim" ]; then
  require_packages
  echo "== building vondrik and plcsim in $build"
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vondrik plcsim >/dev/null
fi
sensor=$build/vondrik

# -- scratch directory, simulator, clean-up ------------------------------------

. "$root/scripts/lib/plcsim.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vondrik-monitors.XXXXXX")
monitor_pid=

# Stops the monitor started last: TERM, then up to 30 s for its orderly end
# (its workers end with it), then KILL.
stop_monitor() {
  [ -n "$monitor_pid" ] || return 0
  kill "$monitor_pid" 2>/dev/null || true
  for _ in $(seq 300); do
    kill -0 "$monitor_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$monitor_pid" 2>/dev/null || true
  wait "$monitor_pid" 2>/dev/null || true
  monitor_pid=
}

# Processes still running from the scratch directory (a monitor's worker or a
# check that outlived its monitor). Each is named and ended by its id.
end_leftovers() {
  local pid left=0
  for pid in $(pgrep -f -- "$scratch" || true); do
    [ "$pid" = "$$" ] && continue
    echo "FAIL: left running: $(ps -o pid=,args= -p "$pid" || true)" >&2
    kill -KILL "$pid" 2>/dev/null || true
    left=1
  done
  return $left
}

cleanup() {
  local code=$?
  stop_monitor
  stop_plcsims
  end_leftovers || code=1
  rm -rf "$scratch"
  exit $code
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# -- the README shows the snippets the monitors run ----------------------------

readme=$(cat "$root/README.md")
for snippet in icinga2-vondrik.conf nagios-vondrik.cfg; do
  [[ "$readme" == *"$(cat "$monitors/$snippet")"* ]] ||
    fail "README.md does not hold scripts/monitors/$snippet verbatim"
done

# -- the base directory the checks run in ---------------------------------------

start_plcsim "$scratch" "$build/plcsim" --config "$root/examples/plcsim.conf" --port 0
port=$plcsim_port
flags=$(grep -o 'block DB 20 flags=0x[0-9A-Fa-f]*' "$root/examples/plcsim.conf" | sed 's/.*=//')
base=$scratch/base
mkdir -p "$base"

# A profile with CR LF line ends; $1 the address, $2 the slot.
profile() {
  printf '%s\r\n' \
    "IP-Addr....: $1" \
    "SPS-Rack...: 0" \
    "SPS-Slot...: $2" \
    "SPS-Type...: S7 - 300" \
    "Description: Press 3" \
    "* DB.20: Recipe data"
}
profile "127.0.0.1:$port" 2 >"$base/Press3.Prf"
profile "127.0.0.1:$port" 3 >"$base/Refused.Prf"

# The services every monitor runs: name, expected state, expected start of the
# plugin output and whether the eight flag channels come as performance data.
services=("Press 3 DB 20" "Refused connection" "Missing profile")
expected_state=(0 2 3)
expected_output=(
  "VONDRIK OK - (SPS) Press 3 - Block-Info: DB=20 / Recipe data"
  "VONDRIK CRITICAL - Unit Connection: SPS "
  "VONDRIK UNKNOWN - Error 1006: Profile $base/Missing.Prf missing..."
)
expected_flags=(yes no no)

# With --posture: the first run records the baseline of Posture.Prf DB 20
# against examples/plcsim.conf; the monitors then meet a controller whose user
# program has other checksums: a changed program.
posture=no
if "$sensor" --help | grep -q -- '--posture'; then
  profile "127.0.0.1:$port" 2 >"$base/Posture.Prf"
  "$sensor" --dialect=nagios --posture -C "$base" Posture.Prf DB=20, >"$scratch/baseline.out" || true
  if [ -f "$base/Posture.DB20.Baseline" ]; then
    posture=yes
  else
    echo "note: the sensor lists --posture but its posture run recorded no baseline" \
      "($(head -c 100 "$scratch/baseline.out")...); the posture case is left out" >&2
  fi
fi
if [ "$posture" = yes ]; then
  { cat "$root/examples/plcsim.conf"; echo "checksums program=8401D6C3"; } >"$scratch/plcsim-changed.conf"
  start_plcsim "$scratch" "$build/plcsim" --config "$scratch/plcsim-changed.conf" --port 0
  profile "127.0.0.1:$plcsim_port" 2 >"$base/Posture.Prf"
  services+=("Program changed")
  expected_state+=(2)
  expected_output+=("VONDRIK CRITICAL - ")
  expected_flags+=(posture)
fi

# The performance data the OK run must carry: each flag channel with the bit of
# the simulator's block flags it reports (channel i, bit 7 - i), 0 to 1.
flag_labels=("Flag No 0: (No Info)" "Flag No 1: (Write Protected)" "Flag No 2: No Retain"
  "Flag No 3: (Unlinked)" "Flag No 4: KnowHow Protected" "Flag No 5: (Standard Block)"
  "Flag No 6: (DB Proteced)" "Flag No 7: (No Info)")
expected_flag_items() {
  local i
  for i in 0 1 2 3 4 5 6 7; do
    printf '%s\t%s\t0\t1\n' "${flag_labels[$i]}" $(((flags >> (7 - i)) & 1))
  done
}

# Checks what a monitor reported. The monitor's readers leave, per service
# index i, $results/i.state (the state number), i.output (the plugin output)
# and i.perf (one parsed item a line: label, value, min, max, tab-separated).
check_results() {
  local monitor=$1 results=$2 i state output
  echo "-- $monitor: state, plugin output, performance data as the monitor parsed it"
  for i in "${!services[@]}"; do
    state=$(cat "$results/$i.state")
    output=$(cat "$results/$i.output")
    printf '   %-20s state %s  %s\n' "${services[$i]}" "$state" "$output"
    sed 's/^/      perfdata: /' "$results/$i.perf"
    [ "$state" = "${expected_state[$i]}" ] ||
      fail "$monitor, ${services[$i]}: state $state, expected ${expected_state[$i]}"
    [[ "$output" == "${expected_output[$i]}"* ]] ||
      fail "$monitor, ${services[$i]}: output does not start with '${expected_output[$i]}'"
    case ${expected_flags[$i]} in
      yes)
        [ "$output" = "${expected_output[$i]}" ] ||
          fail "$monitor, ${services[$i]}: output '$output', expected '${expected_output[$i]}'"
        diff <(expected_flag_items) "$results/$i.perf" >&2 ||
          fail "$monitor, ${services[$i]}: performance data differ from the simulator's flags"
        ;;
      no)
        [ ! -s "$results/$i.perf" ] || fail "$monitor, ${services[$i]}: performance data of a run that read nothing"
        ;;
      posture)
        grep -q "^Program Changed	1	0	1$" "$results/$i.perf" ||
          fail "$monitor, ${services[$i]}: no 'Program Changed' item with value 1"
        [[ "$output" == *"program checksum 8401D6B2 -> 8401D6C3"* ]] ||
          fail "$monitor, ${services[$i]}: the output does not name the program checksums"
        ;;
    esac
  done
}

# Waits up to 60 s for "$@" to succeed.
await() {
  local _
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# -- Icinga 2 -----------------------------------------------------------------------

free_port() {
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return 0; }
  done
  return 1
}

icinga_api() {  # METHOD PATH [JSON BODY]
  curl -sS -k --max-time 10 -u "vondrik-test:$icinga_password" -H 'Accept: application/json' \
    -X "$1" "https://127.0.0.1:$icinga_port$2" ${3:+-d "$3"}
}

# True when every service of press3 has a check result.
icinga_all_checked() {
  icinga_api GET '/v1/objects/services?attrs=last_check_result' 2>/dev/null |
    jq -e --argjson count "${#services[@]}" \
      '[.results[] | select(.attrs.last_check_result != null)] | length == $count' >/dev/null
}

test_icinga() {
  local dir=$scratch/icinga2 results=$scratch/icinga2/results i
  mkdir -p "$dir"/{data,log,cache,spool,run,pki} "$results"
  echo "== $(icinga2 --version | head -n 1)"
  icinga_port=$(free_port)
  icinga_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  local constants=(-DDataDir="$dir/data" -DLogDir="$dir/log" -DCacheDir="$dir/cache"
    -DSpoolDir="$dir/spool" -DInitRunDir="$dir/run" -DRunAsUser="$(id -un)"
    -DRunAsGroup="$(id -gn)" -DNodeName=vondrik-test -DZoneName=vondrik-test)

  # The API wants a certificate signed by the node's own CA.
  (cd "$dir" &&
    icinga2 pki new-ca "${constants[@]}" &&
    icinga2 pki new-cert "${constants[@]}" --cn vondrik-test --key pki/vondrik-test.key --csr pki/vondrik-test.csr &&
    icinga2 pki sign-csr "${constants[@]}" --csr pki/vondrik-test.csr --cert pki/vondrik-test.crt &&
    cp data/ca/ca.crt pki/ca.crt) >"$dir/pki.log" 2>&1 || { cat "$dir/pki.log" >&2; fail "icinga2 pki"; return; }

  cp "$monitors/icinga2-vondrik.conf" "$dir/"
  sed -e "s|@API_PORT@|$icinga_port|" -e "s|@API_PASSWORD@|$icinga_password|" -e "s|@PKI@|$dir/pki|" \
    -e "s|@SENSOR@|$sensor|" -e "s|@BASE@|$base|" "$monitors/icinga2-test.conf" >"$dir/icinga2.conf"
  [ "$posture" = yes ] && cat "$monitors/icinga2-test-posture.conf" >>"$dir/icinga2.conf"

  icinga2 daemon -C -c "$dir/icinga2.conf" "${constants[@]}" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "icinga2 configuration"; return; }
  icinga2 daemon -c "$dir/icinga2.conf" "${constants[@]}" >"$dir/daemon.log" 2>&1 &
  monitor_pid=$!
  if ! await icinga_api GET /v1/status >/dev/null 2>&1; then
    cat "$dir/daemon.log" >&2
    fail "icinga2: the API did not come up"
    return
  fi
  icinga_api POST /v1/actions/reschedule-check \
    '{"type": "Service", "filter": "host.name == \"press3\"", "force": true}' >"$dir/reschedule.json"
  if ! await icinga_all_checked; then
    fail "icinga2: not every service was checked within 60 s"
    stop_monitor
    return
  fi

  # State and output from the object API; the performance data as Icinga 2's
  # own parser takes them.
  icinga_api GET '/v1/objects/services?attrs=state&attrs=last_check_result' >"$dir/services.json"
  for i in "${!services[@]}"; do
    local name=${services[$i]}
    local result
    result=$(jq -c --arg name "press3!$name" '.results[] | select(.name == $name)' \
      "$dir/services.json")
    jq -r '.attrs.state' <<<"$result" >"$results/$i.state"
    # Icinga 2 keeps the space before "|" in the output.
    jq -r '.attrs.last_check_result.output | sub("\\s+$"; "")' <<<"$result" >"$results/$i.output"
    local script
    script="(get_service(\"press3\", $(jq -n --arg n "$name" '$n')).last_check_result.performance_data || []).map(p => parse_performance_data(p))"
    icinga_api POST /v1/console/execute-script \
      "$(jq -n --arg command "$script" '{command: $command, session: "vondrik-test"}')" >"$dir/perf-$i.json"
    jq -r '.results[0] | if .code == 200 then .result[] | [.label, .value, .min, .max] | @tsv
           else error("execute-script: " + .status) end' "$dir/perf-$i.json" >"$results/$i.perf" ||
      fail "icinga2: reading the performance data of ${services[$i]}"
  done
  stop_monitor
  check_results "Icinga 2" "$results"
}

# -- Nagios Core ------------------------------------------------------------------

# The servicestatus fields of one service from status.dat.
nagios_status_field() {  # SERVICE FIELD
  awk -v service="$1" -v field="$2" '
    /^servicestatus \{/ { inside = 1; name = ""; delete fields; next }
    inside && /^\t}/ { if (name == service) { print fields[field]; exit } inside = 0; next }
    inside {
      line = $0; sub(/^\t/, "", line)
      key = substr(line, 1, index(line, "=") - 1); value = substr(line, index(line, "=") + 1)
      fields[key] = value
      if (key == "service_description") name = value
    }' "$nagios_dir/var/status.dat"
}

nagios_all_checked() {
  local name
  [ -f "$nagios_dir/var/status.dat" ] || return 1
  for name in "${services[@]}"; do
    [ "$(nagios_status_field "$name" has_been_checked)" = 1 ] || return 1
    grep -q "^$name	" "$nagios_dir/var/service-perfdata" 2>/dev/null || return 1
  done
}

# Splits Nagios performance data ('label'=value;warn;crit;min;max ...) into
# one line per item: label, value, min, max.
split_perfdata() {
  local rest=$1 label value fields
  local item="^ *('(([^']|'')*)'|([^' =]+))=([^ ]*)(.*)$"
  while [[ "$rest" =~ $item ]]; do
    label=${BASH_REMATCH[2]:-${BASH_REMATCH[4]}}
    IFS=';' read -r value _ _ min max <<<"${BASH_REMATCH[5]}"
    printf '%s\t%s\t%s\t%s\n' "$label" "$value" "$min" "$max"
    rest=${BASH_REMATCH[6]}
  done
  [[ "$rest" =~ ^\ *$ ]] || echo "unparsed performance data: $rest" >&2
}

test_nagios() {
  nagios_dir=$scratch/nagios4
  local dir=$nagios_dir results=$scratch/nagios4/results i now
  mkdir -p "$dir/var/tmp" "$dir/var/checkresults" "$results"
  echo "== $(nagios4 --version | grep -m 1 'Nagios Core')"

  cp "$monitors/nagios-vondrik.cfg" "$dir/"
  cp "$monitors/nagios-test-objects.cfg" "$dir/objects.cfg"
  sed -e "s|@DIR@|$dir|g" -e "s|@USER@|$(id -un)|" -e "s|@GROUP@|$(id -gn)|" \
    "$monitors/nagios-test.cfg" >"$dir/nagios.cfg"
  if [ "$posture" = yes ]; then
    cp "$monitors/nagios-test-posture.cfg" "$dir/"
    echo "cfg_file=$dir/nagios-test-posture.cfg" >>"$dir/nagios.cfg"
  fi
  # $USER3$: where the sensor is; $USER4$: the base directory with the profiles.
  printf '$USER3$=%s\n$USER4$=%s\n' "$build" "$base" >"$dir/resource.cfg"

  nagios4 -v "$dir/nagios.cfg" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "nagios4 configuration"; return; }
  # A write to a command file left over by an earlier daemon would block.
  rm -f "$dir/var/nagios.cmd"
  nagios4 "$dir/nagios.cfg" >"$dir/daemon.log" 2>&1 &
  monitor_pid=$!
  if ! await test -p "$dir/var/nagios.cmd"; then
    cat "$dir/daemon.log" >&2
    fail "nagios4: no command file"
    stop_monitor
    return
  fi
  now=$(date +%s)
  for i in "${!services[@]}"; do
    printf '[%s] SCHEDULE_FORCED_SVC_CHECK;press3;%s;%s\n' "$now" "${services[$i]}" "$now"
  done >"$dir/commands"
  timeout 10 sh -c 'cat "$1" >"$2"' - "$dir/commands" "$dir/var/nagios.cmd" ||
    fail "nagios4: writing the command file"
  if ! await nagios_all_checked; then
    fail "nagios4: not every service was checked within 60 s"
    stop_monitor
    return
  fi

  # State and output from status.dat (read while the daemon runs: it removes
  # the file when it stops); the performance data as Nagios split them from
  # the output into its performance data file.
  for i in "${!services[@]}"; do
    nagios_status_field "${services[$i]}" current_state >"$results/$i.state"
    nagios_status_field "${services[$i]}" plugin_output >"$results/$i.output"
    split_perfdata "$(grep -m 1 "^${services[$i]}	" "$dir/var/service-perfdata" | cut -f 3)" >"$results/$i.perf"
  done
  stop_monitor
  check_results "Nagios Core" "$results"
}

test_icinga
test_nagios

# A new diagnostic event notifies in each monitor (scripts/monitors/health-notifications.sh).
. "$monitors/health-notifications.sh"
check_health_snippets
test_icinga_health
test_nagios_health

echo "== monitors done in $(($(date +%s) - started)) s, posture case: $posture"
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all monitor checks passed"
