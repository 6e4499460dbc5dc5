#!/usr/bin/env bash
# Runs the monitor snippets (packaging/monitors/, given in docs/monitors.md)
# in two real monitors, Icinga 2 and Nagios Core 4, against one simulated
# controller per case, and checks what each monitor made of the sensor's
# plugin output.
#
#   scripts/test-monitors.sh [BUILD_DIR]     (default build/, as scripts/test.sh leaves it)
#
# Installs icinga2 and nagios4-core (and curl and jq for the API) when missing,
# as root. Everything lives in one scratch directory: a plcsim per case on
# loopback, the baselines and state files recorded by one sensor run each
# before the controller is changed, and per monitor a throw-away
# configuration (the snippets of packaging/monitors/, which check every host
# of the group "vondrik-controllers", and one host per case, around them the
# files of scripts/monitors/). The Nagios definitions are also validated with
# Debian's sample templates, the Icinga 2 files with Icinga's template
# library, and the Checkmk and Telegraf commands are run against the healthy
# controller. Each monitor runs in the foreground as the
# calling user; the test forces every check, reads state, output, long output
# and the performance data as the monitor parsed them (Icinga 2: its REST API
# and its own parse_performance_data; Nagios: status.dat and the performance
# data file) and compares them with what the sensor wrote in that very check
# (the monitors start it through a wrapper that keeps its output), then
# checks the case's findings in that output and the notification of a new
# error event. Monitors are stopped by their process id; a process left
# running fails.
#
# Health runs as two services: "PLC health" (--health=state), an ordinary
# one, and "PLC events" (--health=events), a volatile one. Three more rounds
# check both again: the CPU in STOP notifies once however often it is found
# (once its check attempts are spent), each new error event once, and the
# recovery once. Icinga 2 also checks one host that has only an address6,
# against a simulator on ::1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
monitors=$root/scripts/monitors
snippets=$root/packaging/monitors
started=$(date +%s)

# -- packages and build -------------------------------------------------------

. "$root/scripts/lib/require-packages.sh"
needed=()
command -v icinga2 >/dev/null 2>&1 || needed+=(icinga2)
command -v nagios4 >/dev/null 2>&1 || needed+=(nagios4-core)
command -v curl >/dev/null 2>&1 || needed+=(curl)
command -v jq >/dev/null 2>&1 || needed+=(jq)
install_packages_or_stop "${needed[@]}"

. "$root/scripts/lib/build.sh"
if programs_missing "$build"; then
  require_packages
  echo "== building vondrik and plcsim in $build"
  build_programs "$build" >/dev/null
fi
sensor=$build/vondrik

# -- scratch directory, simulators, clean-up ------------------------------------

. "$root/scripts/lib/plcsim.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vondrik-monitors.XXXXXX")
monitor_pid=
readonly_mount=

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
  [ -z "${icinga_pki_pid:-}" ] || wait "$icinga_pki_pid" 2>/dev/null || true
  end_leftovers || code=1
  if [ -n "$readonly_mount" ] && ! umount "$readonly_mount"; then
    echo "FAIL: $readonly_mount is still mounted read-only (umount it, then remove $scratch)" >&2
    exit 1
  fi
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

# Icinga 2 in $scratch/icinga2, its path constants, and its API's
# certificate (signed by the node's own CA), made in the background while the
# controllers are set up.
icinga_dir=$scratch/icinga2
icinga_constants=(-DDataDir="$icinga_dir/data" -DLogDir="$icinga_dir/log" -DCacheDir="$icinga_dir/cache"
  -DSpoolDir="$icinga_dir/spool" -DInitRunDir="$icinga_dir/run" -DRunAsUser="$(id -un)"
  -DRunAsGroup="$(id -gn)" -DNodeName=vondrik-test -DZoneName=vondrik-test)
mkdir -p "$icinga_dir"/{data,log,cache,spool,run,pki,results}
(cd "$icinga_dir" &&
  icinga2 pki new-ca "${icinga_constants[@]}" &&
  icinga2 pki new-cert "${icinga_constants[@]}" --cn vondrik-test --key pki/vondrik-test.key --csr pki/vondrik-test.csr &&
  icinga2 pki sign-csr "${icinga_constants[@]}" --csr pki/vondrik-test.csr --cert pki/vondrik-test.crt &&
  cp data/ca/ca.crt pki/ca.crt) >"$icinga_dir/pki.log" 2>&1 &
icinga_pki_pid=$!

# Waits up to $1 seconds for "${@:2}" to succeed.
await() {
  local tenths=$(($1 * 10)) _
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A loopback port nothing listens on, other than the ports named (taken
# already, though nothing listens on some of them yet).
free_port() {  # [TAKEN...]
  local candidate
  for _ in $(seq 50); do
    candidate=$((20000 + RANDOM % 30000))
    [[ " $* " == *" $candidate "* ]] && continue
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return 0; }
  done
  return 1
}

# -- the snippets the README and docs/monitors.md give ---------------------------

# Every file of packaging/monitors/ (installed under share/doc/vondrik/monitors)
# stands verbatim in docs/monitors.md, and the README links both, so what an
# operator copies is what the monitors below run and what the package ships.
readme=$(cat "$root/README.md")
monitors_page=$(cat "$root/docs/monitors.md")
[[ "$readme" == *"(docs/monitors.md"* ]] || fail "README.md does not link docs/monitors.md"
[[ "$readme" == *"(packaging/monitors/"* ]] || fail "README.md does not link packaging/monitors/"
for file in "$snippets"/*; do
  snippet=$(basename "$file")
  [[ "$monitors_page" == *"$(cat "$file")"* ]] ||
    fail "docs/monitors.md does not hold packaging/monitors/$snippet verbatim"
done
# The MRPE lines the README shows are lines of checkmk-mrpe.cfg.
while IFS= read -r line; do
  grep -qxF -- "$line" "$snippets/checkmk-mrpe.cfg" ||
    fail "README.md shows an MRPE line that checkmk-mrpe.cfg does not hold: $line"
done < <(sed -n 's/^    \(Vondrik_[A-Za-z0-9_]* (interval=.*\)$/\1/p' "$root/README.md")
[ "$(grep -c '^    Vondrik_' "$root/README.md")" -eq 5 ] || fail "README.md does not show the five MRPE lines"
for snippet in icinga2-vondrik.conf icinga2-vondrik-program.conf icinga2-vondrik-health.conf icinga2-vondrik-host.conf \
  nagios-vondrik.cfg nagios-vondrik-program.cfg nagios-vondrik-health.cfg nagios-vondrik-host.cfg \
  checkmk-mrpe.cfg telegraf-vondrik.conf; do
  [ -f "$snippets/$snippet" ] || fail "packaging/monitors/$snippet is missing"
done

# The Nagios definitions as an operator installs them: with Debian's sample
# object files (nagios4-common: its templates generic-host and
# generic-service, the contact group admins, the time periods) and the
# example host, "nagios4 -v" reports neither an error nor a warning.
validate_nagios_with_debian_samples() {
  local dir=$scratch/nagios4-samples samples=/etc/nagios4/objects file
  mkdir -p "$dir/checkresults"
  for file in commands contacts timeperiods templates; do
    [ -f "$samples/$file.cfg" ] || { fail "Debian's sample $samples/$file.cfg is missing (package nagios4-common)"; return; }
  done
  {
    for file in commands contacts timeperiods templates; do echo "cfg_file=$samples/$file.cfg"; done
    for file in "$snippets"/nagios-vondrik*.cfg; do echo "cfg_file=$file"; done
    echo "resource_file=$dir/resource.cfg"
    echo "check_result_path=$dir/checkresults"
    echo "nagios_user=$(id -un)"
    echo "nagios_group=$(id -gn)"
    echo "illegal_macro_output_chars=\`~\$&|'\"<>"
  } >"$dir/nagios.cfg"
  printf '$USER3$=/usr/bin\n' >"$dir/resource.cfg"
  if ! nagios4 -v "$dir/nagios.cfg" >"$dir/validate.log" 2>&1; then
    cat "$dir/validate.log" >&2
    fail "nagios4 -v: the Nagios definitions with Debian's sample templates"
  elif ! grep -q '^Total Warnings: 0$' "$dir/validate.log"; then
    grep -i 'warning' "$dir/validate.log" >&2
    fail "nagios4 -v: warnings for the Nagios definitions with Debian's sample templates"
  else
    echo "== nagios4 -v: the Nagios definitions with Debian's sample templates are valid"
  fi
}
validate_nagios_with_debian_samples

# The Icinga 2 files as an operator installs them, the example host
# included, with Icinga's template library (its CheckCommand "hostalive"):
# the configuration is valid without a warning, and the host gets the four
# services.
validate_icinga_with_itl() {
  local dir=$scratch/icinga2-itl file
  mkdir -p "$dir"/{data,log,cache,spool,run}
  {
    echo 'include <itl>'
    echo 'const PluginDir = "/usr/lib/nagios/plugins"'
    echo 'include <plugins>'
    echo 'object Endpoint NodeName { }'
    echo 'object Zone ZoneName { endpoints = [ NodeName ] }'
    for file in "$snippets"/icinga2-vondrik*.conf; do echo "include \"$file\""; done
  } >"$dir/icinga2.conf"
  if ! icinga2 daemon -C -c "$dir/icinga2.conf" -DDataDir="$dir/data" -DLogDir="$dir/log" -DCacheDir="$dir/cache" \
    -DSpoolDir="$dir/spool" -DInitRunDir="$dir/run" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" \
    -DNodeName=vondrik-itl -DZoneName=vondrik-itl >"$dir/validate.log" 2>&1; then
    cat "$dir/validate.log" >&2
    fail "icinga2 daemon -C: the Icinga 2 files with the template library"
  elif grep -q 'warning/' "$dir/validate.log"; then
    grep 'warning/' "$dir/validate.log" >&2
    fail "icinga2 daemon -C: warnings for the Icinga 2 files with the template library"
  elif ! grep -q 'Instantiated 5 Services' "$dir/validate.log"; then
    grep 'Instantiated' "$dir/validate.log" >&2
    fail "icinga2 daemon -C: the example host does not get the five services"
  else
    echo "== icinga2 daemon -C: the Icinga 2 files with the template library are valid"
  fi
}
validate_icinga_with_itl

# -- one controller per case ---------------------------------------------------

# The cases, each a host of the monitors with a simulator of its own (none for
# no-controller: a port nothing listens on).
cases=(healthy cpu-stop program-changed protection-lowered error-event unwritable no-controller wrong-slot)
declare -A port slot directory
slot[wrong-slot]=3

# Every simulator starts from examples/plcsim.conf with the real CPU's health
# lists of examples/plcsim-health.conf and a fixed clock (the minutes since
# the last restart stay the same from run to run).
controller=$scratch/controller.conf
{
  grep -v '^clock ' "$root/examples/plcsim.conf"
  cat "$root/examples/plcsim-health.conf"
  echo 'clock 2016-02-09 08:00:00.000'
} >"$controller"
flags=$(grep -o 'block DB 20 flags=0x[0-9A-Fa-f]*' "$controller" | sed 's/.*=//')

# Sets a case's controller: the common configuration through the sed script
# $2, with the lines $3... before it (a diagnostic event there is the newest).
# The simulator reads its file again for every connection: the new one is
# written beside it and renamed over it.
set_controller() {  # CASE SED-SCRIPT [LINE...]
  local file=$scratch/$1/plcsim.conf edit=$2
  shift 2
  { [ $# -eq 0 ] || printf '%s\n' "$@"; sed "$edit" "$controller"; } >"$file.new"
  mv "$file.new" "$file"
}

for case in "${cases[@]}"; do
  [ "$case" = no-controller ] && continue
  mkdir -p "$scratch/$case"
  set_controller "$case" ''
  start_plcsim "$scratch/$case" "$build/plcsim" --config "$scratch/$case/plcsim.conf" --port 0
  port[$case]=$plcsim_port
done
port[no-controller]=$(free_port)
# The controller of Icinga's host with only an address6, on ::1.
mkdir -p "$scratch/address6"
cp "$controller" "$scratch/address6/plcsim.conf"
start_plcsim "$scratch/address6" "$build/plcsim" --config "$scratch/address6/plcsim.conf" --port 0 --bind ::1
port6=$plcsim_port

# The directory the unwritable case's baselines and state file would go to:
# read-only (a read-only bind mount onto itself for root, whom file modes do
# not stop).
directory[unwritable]=$scratch/readonly
mkdir -p "${directory[unwritable]}"
if [ "$(id -u)" -eq 0 ]; then
  mount --bind "${directory[unwritable]}" "${directory[unwritable]}" || {
    echo "FAIL: cannot bind-mount ${directory[unwritable]} (the unwritable case needs it read-only)" >&2
    exit 1
  }
  readonly_mount=${directory[unwritable]}
  mount -o remount,bind,ro "$readonly_mount"
else
  chmod 555 "${directory[unwritable]}"
fi

# Records what a later run compares with: one sensor run, as the monitors
# would start it, into the base directory every monitor gets a copy of.
recorded=$scratch/recorded
mkdir -p "$recorded"
record() {  # CASE ARGUMENT...
  local case=$1 output
  shift
  output=$("$sensor" --dialect=nagios -H "127.0.0.1:${port[$case]}" -C "$recorded" "$@" 2>&1 | head -n 1) || true
  [[ "$output" == "VONDRIK OK - "*" recorded"* ]] && return 0
  echo "$case: recording with $* gave: $output" >&2
  return 1
}

# The program watch is checked once the sensor has it.
program=no
if "$sensor" --help | grep -q -- '--program' && record healthy --program 2>"$scratch/program.note"; then
  program=yes
else
  echo "note: the sensor has no working --program ($(cat "$scratch/program.note")); the program watch is left out" >&2
fi
checks=(flags posture health events)
[ "$program" = yes ] && checks+=(program)
declare -A service_name=([flags]="PLC flags" [posture]="PLC posture" [health]="PLC health" [events]="PLC events"
  [program]="PLC program")

set_controller protection-lowered '' 'protection key=3 param=3 valid=3'
for case in healthy cpu-stop program-changed protection-lowered error-event; do
  record "$case" --posture DB=20, || exit 1
  record "$case" --health || exit 1
  if [ "$program" = yes ] && [ "$case" != healthy ]; then
    record "$case" --program || exit 1
  fi
done

# What happened since.
set_controller cpu-stop '' 'cpu-mode stop'
set_controller program-changed 's/checksum=0x1B2C/checksum=0x1B2D/' 'checksums program=8401D6C3'
set_controller protection-lowered ''
new_event='diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2016-02-09 07:12:44.120'
set_controller error-event '' "$new_event"
# The second new event, added before the second round.
second_event='diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0200 time=2016-02-09 07:40:01.500'

# -- the Checkmk and Telegraf commands ------------------------------------------

# Each command of checkmk-mrpe.cfg and telegraf-vondrik.conf, with the built
# sensor, the healthy controller and a directory of its own for the
# snippet's /var/lib/vondrik, gives a first plugin line of OK (a baseline or
# state recorded). Every MRPE line has an interval (without one the agent
# runs the check at every poll, and health would lose its events), and every
# Telegraf timeout lies above the check's default time budget.
declare -A default_budget=([flags]=15 [posture]=24 [health]=27 [health-state]=27 [health-events]=15 [program]=51)
check_of() {  # COMMAND
  case " $1 " in
    *" --posture "*) echo posture ;;
    *" --program "*) echo program ;;
    *" --health "*) echo health ;;
    *" --health=state "*) echo health-state ;;
    *" --health=events "*) echo health-events ;;
    *) echo flags ;;
  esac
}
run_snippet_command() {  # WHERE COMMAND
  local where=$1 command=$2 dir output code=0 words
  dir=$(mktemp -d "$scratch/snippet.XXXXXX")
  if [[ "$command" != "/usr/bin/vondrik --dialect=nagios -H 192.168.0.10 -C /var/lib/vondrik "* ]]; then
    fail "$where: the command does not start as the others: $command"
    return
  fi
  command=${command#/usr/bin/vondrik --dialect=nagios -H 192.168.0.10 -C /var/lib/vondrik }
  read -ra words <<<"$command"
  output=$("$sensor" --dialect=nagios -H "127.0.0.1:${port[healthy]}" -C "$dir" "${words[@]}" 2>&1) || code=$?
  [ "$code" -eq 0 ] && [[ "${output%%$'\n'*}" == "VONDRIK OK - "* ]] ||
    fail "$where: $command gave exit code $code: ${output%%$'\n'*}"
}
mrpe_lines=0
while IFS= read -r line; do
  [[ "$line" =~ ^# || -z "$line" ]] && continue
  mrpe_lines=$((mrpe_lines + 1))
  if [[ "$line" =~ ^([A-Za-z0-9_]+)\ \(interval=([0-9]+)\)\ (.*)$ ]]; then
    run_snippet_command "checkmk-mrpe.cfg ${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
  else
    fail "checkmk-mrpe.cfg: not SERVICE (interval=SECONDS) COMMAND: $line"
  fi
done <"$snippets/checkmk-mrpe.cfg"
[ "$mrpe_lines" -eq 5 ] || fail "checkmk-mrpe.cfg: $mrpe_lines lines, not one per check and health part"

# Telegraf's durations in seconds: "20s", "5m".
seconds_of() {
  case $1 in
    *s) echo "${1%s}" ;;
    *m) echo $((${1%m} * 60)) ;;
    *) echo 0 ;;
  esac
}
telegraf_inputs=0
while IFS=$'\t' read -r command interval timeout format; do
  telegraf_inputs=$((telegraf_inputs + 1))
  check=$(check_of "$command")
  [ "$format" = nagios ] || fail "telegraf-vondrik.conf: $check: data_format \"$format\", not nagios"
  [ "$(seconds_of "$timeout")" -gt "${default_budget[$check]}" ] ||
    fail "telegraf-vondrik.conf: $check: timeout $timeout, not above the budget of ${default_budget[$check]} s"
  [ "$(seconds_of "$interval")" -gt "$(seconds_of "$timeout")" ] ||
    fail "telegraf-vondrik.conf: $check: interval $interval not above its timeout $timeout"
  run_snippet_command "telegraf-vondrik.conf $check" "$command"
done < <(awk '
  function value(line) { sub(/^[^=]*= *"?/, "", line); sub(/"?$/, "", line); return line }
  function flush() { if (command != "") print command "\t" interval "\t" timeout "\t" format; command = "" }
  /^\[\[inputs.exec\]\]/ { flush(); next }
  /^ *commands *=/ { line = $0; sub(/^[^[]*\[ *"/, "", line); sub(/" *\] *$/, "", line); command = line }
  /^ *interval *=/ { interval = value($0) }
  /^ *timeout *=/ { timeout = value($0) }
  /^ *data_format *=/ { format = value($0) }
  END { flush() }' "$snippets/telegraf-vondrik.conf")
[ "$telegraf_inputs" -eq 4 ] || fail "telegraf-vondrik.conf: $telegraf_inputs inputs, not one per check"

# -- what each check must report -------------------------------------------------

# expect CASE CHECK STATE FIRST-LINE [item ITEM | line LINE]...
# The first line is the plugin's status text before "|", a pattern (* for
# any text; @PORT@ and @DIR@ stand for the case's port and directory); each
# item must stand in the performance data as written, each line in the long
# output.
declare -A want_state want_first want_items want_lines
expect() {
  local key=$1/$2
  want_state[$key]=$3
  want_first[$key]=$4
  want_items[$key]=
  want_lines[$key]=
  shift 4
  while [ $# -ge 2 ]; do
    case $1 in
      item) want_items[$key]+=$2$'\n' ;;
      line) want_lines[$key]+=$2$'\n' ;;
    esac
    shift 2
  done
}

sps='(SPS) 127.0.0.1:@PORT@'
block="$sps - Block-Info: DB=20,"
posture_head="$block - 6ES7 315-2EH14-0AB0 - RUN, switch RUN-P, protection level 1"
flag_labels=(flag0 flag1 flag2 flag3 flag4_non_retain flag5 flag6_standard_block flag7_linked)
# Channel i reports bit 7 - i of the block's flags.
flag_expectations=()
for i in "${!flag_labels[@]}"; do
  flag_expectations+=(item "${flag_labels[$i]}=$(((flags >> (7 - i)) & 1));;;0;1")
done
connection_refused="VONDRIK CRITICAL - Unit Connection: SPS TCP : connection refused or host unreachable (tried 127.0.0.1, port @PORT@)"
slot_refused="VONDRIK CRITICAL - Unit Connection: SPS ISO : connection refused by the controller, check rack/slot/TSAP (tried 127.0.0.1, port @PORT@)"

for case in healthy cpu-stop program-changed protection-lowered error-event unwritable; do
  expect "$case" flags 0 "VONDRIK OK - $block" "${flag_expectations[@]}"
  expect "$case" posture 0 "VONDRIK OK - $posture_head - no changes" \
    item 'cpu_running=1;;1:;0;1' item 'program_changed=0;;0;0;1' item 'protection_lowered=0;;0;0;1'
  expect "$case" health 0 "VONDRIK OK - $sps - RUN" \
    item 'cycle_time_max=3ms;;;0;32767' item 'minutes_since_restart=531;;;0;52596000'
  expect "$case" events 0 "VONDRIK OK - $sps - no new events" item 'new_error_events=0;;0;0;'
  expect "$case" program 0 "VONDRIK OK - $sps - no changes, * blocks" item 'blocks_changed=0;;0;0;327680'
done
for check in "${checks[@]}"; do
  expect no-controller "$check" 2 "$connection_refused"
  expect wrong-slot "$check" 2 "$slot_refused"
done

expect cpu-stop posture 2 "VONDRIK CRITICAL - CPU not in RUN - $block - * - STOP (internal), switch RUN-P, protection level 1 - no changes" \
  item 'cpu_running=0;;1:;0;1' line 'CPU Running: 0 (CPU not in RUN)'
for round in '' -2 -3 -4; do
  expect cpu-stop "health$round" 2 "VONDRIK CRITICAL - CPU not in RUN - $sps - STOP (internal)" \
    item 'cpu_running=0;;1:;0;1' line 'CPU Running: 0 (CPU not in RUN)'
done
expect program-changed posture 2 "VONDRIK CRITICAL - program changed - $posture_head - changed: program checksum 8401D6B2 -> 8401D6C3" \
  item 'program_changed=1;;0;0;1' line 'Program Changed: 1 (Program changed since baseline)' \
  line 'program checksum 8401D6B2 -> 8401D6C3'
expect program-changed program 2 "VONDRIK CRITICAL - blocks changed - $sps - changed: FC 5 (checksum 1B2C -> 1B2D)*" \
  item 'blocks_changed=1;;0;0;327680' line 'changed: FC 5 (checksum 1B2C -> 1B2D)'
expect protection-lowered posture 2 "VONDRIK CRITICAL - protection lowered - $posture_head - changed: protection level 3 -> 1" \
  item 'protection_lowered=1;;0;0;1' line 'Protection Lowered: 1 (Protection level lowered since baseline)' \
  line 'protection level 3 -> 1'
expect error-event events 2 "VONDRIK CRITICAL - new error events - $sps - 1 new event: 2016-02-09 07:12:44.120 module fault (16#3942)" \
  item 'new_diagnostic_events=1;;;0;' item 'new_error_events=1;;0;0;' \
  line 'New Error Events: 1 (New error events in the diagnostic buffer)' \
  line '2016-02-09 07:12:44.120 module fault (16#3942)'
# The readings stand beside the file problem, which is a reason of its own.
expect unwritable posture 3 "VONDRIK UNKNOWN - posture baseline not written - $posture_head - baseline not compared - Posture baseline @DIR@/127.0.0.1_@PORT@-r0-s2.DB20.Baseline not written: *" \
  item 'cpu_running=1;;1:;0;1'
expect unwritable events 3 "VONDRIK UNKNOWN - diagnostics state not written - $sps - state not recorded - Diagnostics state @DIR@/127.0.0.1_@PORT@-r0-s2.Diagnostics.State not written: *" \
  item 'new_error_events=0;;0;0;'
expect unwritable program 3 "VONDRIK UNKNOWN - program baseline not written - $sps - 5 blocks read: baseline not compared - Program baseline @DIR@/127.0.0.1_@PORT@-r0-s2.Program.Baseline not written: *"
# The later rounds of the events: the second new event, then nothing new.
expect error-event events-2 2 "VONDRIK CRITICAL - new error events - $sps - 1 new event: 2016-02-09 07:40:01.500 module fault (16#3942)" \
  item 'new_error_events=1;;0;0;'
expect error-event events-3 0 "VONDRIK OK - $sps - no new events" item 'new_error_events=0;;0;0;'
expect error-event events-4 0 "VONDRIK OK - $sps - no new events" item 'new_error_events=0;;0;0;'

# -- the sensor as the monitors start it -----------------------------------------

# A stand-in for the sensor that runs it and keeps its output and exit code
# in RUNS/PORT.CHECK.TIME.{out,code}, so that the test compares each monitor's
# reading with what the sensor wrote in that check.
make_sensor_wrapper() {  # DIR RUNS
  mkdir -p "$1" "$2"
  cat >"$1/vondrik" <<EOF
#!/bin/sh
check=flags
port=
for argument in "\$@"; do
  case \$argument in
    --posture) check=posture ;;
    --health=state) check=health ;;
    --health=events) check=events ;;
    --program) check=program ;;
    127.0.0.1:*) port=\${argument#127.0.0.1:} ;;
    \[*\]:*) port=\${argument##*:} ;;
  esac
done
run=$2/\$port.\$check.\$(date +%s%N)
printf '%s\\n' "\$@" >"\$run.args"
'$sensor' "\$@" >"\$run.out"
code=\$?
echo "\$code" >"\$run.code"
cat "\$run.out"
exit "\$code"
EOF
  chmod +x "$1/vondrik"
}

# Indexes one monitor's runs: runs_of[PORT.CHECK] lists them oldest first
# (RUNS/PORT.CHECK.TIME without the extension, one a line).
index_runs() {  # RUNS
  local file key
  declare -gA runs_of=()
  for file in "$1"/*.code; do
    [ -e "$file" ] || continue
    key=${file##*/}
    key=${key%.*.code}
    runs_of[$key]+=${file%.code}$'\n'
  done
}

# -- comparing ----------------------------------------------------------------------

# Splits performance data ('label'=value[unit];warn;crit;min;max ...) into one
# line per item: label, value, unit, warn, crit, min, max (tab-separated).
# With "icinga", the thresholds as Icinga 2's parser keeps them: a single
# number stays, a range (1:, @0:5) is dropped without a word; and a value in
# ms as it normalises it: in seconds, the thresholds and range with it.
split_perfdata() {  # PERFDATA [icinga]
  local rest=$1 label fields value unit warn crit min max field
  local item="^ *('(([^']|'')*)'|([^' =]+))=([^ ]*)(.*)$" number='^-?[0-9.]+$'
  while [[ "$rest" =~ $item ]]; do
    label=${BASH_REMATCH[4]}
    [[ "${BASH_REMATCH[1]}" == \'* ]] && label=${BASH_REMATCH[2]//\'\'/\'}
    fields=${BASH_REMATCH[5]}
    rest=${BASH_REMATCH[6]}
    IFS=';' read -r value warn crit min max <<<"$fields"
    unit=
    if [[ "$value" =~ ^(-?[0-9.]+)(.*)$ ]]; then
      value=${BASH_REMATCH[1]}
      unit=${BASH_REMATCH[2]}
    fi
    if [ "${2:-}" = icinga ]; then
      [[ "$warn" =~ $number ]] || warn=
      [[ "$crit" =~ $number ]] || crit=
      if [ "$unit" = ms ]; then
        unit=seconds
        read -r value warn crit min max < <(awk -v v="$value" -v w="$warn" -v c="$crit" -v l="$min" -v h="$max" '
          function seconds(x) { return x == "" ? "-" : sprintf("%.15g", x / 1000) }
          BEGIN { print seconds(v), seconds(w), seconds(c), seconds(l), seconds(h) }')
        for field in value warn crit min max; do [ "${!field}" != - ] || printf -v "$field" '%s' ''; done
      fi
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$value" "$unit" "$warn" "$crit" "$min" "$max"
  done
  [[ "$rest" =~ ^\ *$ ]] || printf 'not an item: %s\n' "$rest"
}

# Fails unless the monitor's reading $3 equals the sensor's $2 ($1 names it);
# shows the difference.
same() {  # WHAT SENSOR MONITOR
  [ "$2" = "$3" ] && return 0
  { diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true; } | sed 's/^/      /' >&2
  fail "$1"
}

# Checks one check's run: the sensor's output against what the case wants,
# and each monitor's reading against the sensor's output. The monitor's
# readers leave in $results/CASE.CHECK: .state, .output (the status text as
# the monitor shows it, Icinga 2 with the long output), .long (Nagios: the
# long output), .perf (Icinga 2: the items as its parser read them, see
# split_perfdata; Nagios: the performance data as it wrote them to its file).
check_run() {  # MONITOR RESULTS CASE CHECK RUN RUN-COUNT
  local monitor=$1 results=$2 case=$3 check=$4 expected_runs=$6
  local key=$case/$check name="$case!${service_name[${check%%-*}]}" file=$2/$3.$4
  local list run out first text perf long pattern item line state
  local -a found=()
  list=${runs_of[${port[$case]}.${check%%-*}]:-}
  [ -z "$list" ] || mapfile -t found <<<"${list%$'\n'}"
  run=${found[$5 - 1]:-}
  if [ "${#found[@]}" != "$expected_runs" ]; then
    fail "$monitor, $name: the sensor ran ${#found[@]} times, expected $expected_runs"
    [ -n "$run" ] || return 0
  fi
  out=$(<"$run.out")
  state=$(<"$run.code")
  first=${out%%$'\n'*}
  long=
  [[ "$out" != *$'\n'* ]] || long=${out#*$'\n'}
  text=${first%%|*}
  text=${text%"${text##*[! ]}"}
  perf=
  [[ "$first" != *"|"* ]] || perf=${first#*|}
  printf '   %-32s state %s  %s\n' "$name" "$state" "$first"

  # The sensor's output.
  pattern=${want_first[$key]//@PORT@/${port[$case]}}
  pattern=${pattern//@DIR@/${directory[$case]:-}}
  [ "$state" = "${want_state[$key]}" ] || fail "$monitor, $name: exit code $state, expected ${want_state[$key]}"
  # shellcheck disable=SC2053 # the expectation is a pattern
  [[ "$text" == $pattern ]] || fail "$monitor, $name: the first line is not '$pattern'"
  while IFS= read -r item; do
    [ -z "$item" ] || [[ " $perf " == *" $item "* ]] || fail "$monitor, $name: no performance data item $item"
  done <<<"${want_items[$key]}"
  while IFS= read -r line; do
    [ -z "$line" ] || [[ $'\n'"$long"$'\n' == *$'\n'"$line"$'\n'* ]] ||
      fail "$monitor, $name: no long output line '$line'"
  done <<<"${want_lines[$key]}"

  # The monitor's reading of it.
  same "$monitor, $name: the state differs from the sensor's exit code" "$state" "$(<"$file.state")"
  case $monitor in
    "Icinga 2")
      same "$monitor, $name: the output differs from the sensor's text and long output" \
        "$text${long:+$'\n'$long}" "$(<"$file.output")"
      same "$monitor, $name: the parsed performance data differ from the sensor's" \
        "$(split_perfdata "$perf" icinga)" "$(<"$file.perf")"
      ;;
    *)
      same "$monitor, $name: the plugin output differs from the sensor's first line" "$text" "$(<"$file.output")"
      same "$monitor, $name: the long output differs from the sensor's" "$long" "$(<"$file.long")"
      same "$monitor, $name: the performance data differ from the sensor's" \
        "$(split_perfdata "$perf")" "$(split_perfdata "$(<"$file.perf")")"
      ;;
  esac
}

# The services checked in every round after the first: the lasting fault
# and the new events.
repeated=(cpu-stop/health error-event/events)
rounds=(2 3 4)

# Checks every round of one monitor: every check, then the repeated ones.
check_rounds() {  # MONITOR RESULTS RUNS
  local case check round runs
  echo "-- $1: each check as the sensor wrote it and as the monitor read it"
  index_runs "$3"
  runs=$((${#rounds[@]} + 1))
  for case in "${cases[@]}"; do
    for check in "${checks[@]}"; do
      if [[ " ${repeated[*]} " == *" $case/$check "* ]]; then
        check_run "$1" "$2" "$case" "$check" 1 "$runs"
      else
        check_run "$1" "$2" "$case" "$check" 1 1
      fi
    done
  done
  for round in "${rounds[@]}"; do
    for check in "${repeated[@]}"; do
      check_run "$1" "$2" "${check%/*}" "${check#*/}-$round" "$round" "$runs"
    done
  done
}

# Counts the recorded notifications of one service ($1: file, $2: host, $3:
# service) whose type, state and output match the pattern $4.
count_notifications() {  # FILE HOST SERVICE PATTERN
  grep -c "^$4" <(grep "^[A-Z]*	$2	$3	" "$1" 2>/dev/null) || true
}

# Checks the recorded notifications ($1: monitor, $2: file): the CPU in STOP,
# found by four checks of the ordinary service, notifies once; the volatile
# events service notifies once per new error event and once for the
# recovery, and nothing else.
check_notifications() {
  local monitor=$1 file=$2 count
  echo "-- $monitor: notifications of cpu-stop!PLC health and error-event!PLC events"
  grep -E "^[A-Z]*	(cpu-stop	PLC health|error-event	PLC events)	" "$file" 2>/dev/null | cut -c 1-200 |
    sed 's/^/   /' || true
  count=$(count_notifications "$file" cpu-stop 'PLC health' "PROBLEM	cpu-stop	PLC health	CRITICAL	VONDRIK CRITICAL - CPU not in RUN - ")
  [ "$count" = 1 ] || fail "$monitor: $count problem notifications for the CPU in STOP in four checks, expected 1"
  count=$(count_notifications "$file" cpu-stop 'PLC health' '')
  [ "$count" = 1 ] || fail "$monitor: $count notifications for cpu-stop!PLC health, expected 1"
  count=$(count_notifications "$file" error-event 'PLC events' "PROBLEM	error-event	PLC events	CRITICAL	VONDRIK CRITICAL - new error events - .*07:12:44.120 module fault (16#3942)")
  [ "$count" = 1 ] || fail "$monitor: $count problem notifications for the first module fault, expected 1"
  count=$(count_notifications "$file" error-event 'PLC events' "PROBLEM	error-event	PLC events	CRITICAL	VONDRIK CRITICAL - new error events - .*07:40:01.500 module fault (16#3942)")
  [ "$count" = 1 ] || fail "$monitor: $count problem notifications for the second module fault, expected 1"
  count=$(count_notifications "$file" error-event 'PLC events' "RECOVERY	error-event	PLC events	OK	")
  [ "$count" = 1 ] || fail "$monitor: $count recovery notifications, expected 1"
  count=$(count_notifications "$file" error-event 'PLC events' '')
  [ "$count" = 3 ] || fail "$monitor: $count notifications for error-event!PLC events, expected 3"
}

# True when the file $1 holds the notification that round $2 brings.
round_notified() {  # FILE ROUND
  grep -q "${notification_of_round[$2]}" "$1" 2>/dev/null
}

# The notification each round brings: the first module fault, the second,
# the recovery; the CPU in STOP, whose third check at the latest makes its
# state hard, has notified by the fourth.
declare -A notification_of_round=(
  [1]="^PROBLEM	error-event	PLC events	CRITICAL	.*07:12:44.120 module fault"
  [2]="^PROBLEM	error-event	PLC events	CRITICAL	.*07:40:01.500 module fault"
  [3]="^RECOVERY	error-event	PLC events	OK	"
  [4]="^PROBLEM	cpu-stop	PLC health	CRITICAL	")

# The hosts of one monitor: each case, its port, and the settings it changes.
host_settings() {  # FORMAT (icinga2 | nagios)
  local case
  for case in "${cases[@]}"; do
    case $1 in
      icinga2)
        printf 'object Host "%s" {\n  import "test-controller"\n  vars.vondrik_port = %s\n' "$case" "${port[$case]}"
        printf '  vars.vondrik_timeout = 40\n  vars.vondrik_step_timeout = 3\n'
        [ -z "${slot[$case]:-}" ] || printf '  vars.vondrik_slot = %s\n' "${slot[$case]}"
        [ -z "${directory[$case]:-}" ] || printf '  vars.vondrik_directory = "%s"\n' "${directory[$case]}"
        printf '}\n\n'
        ;;
      nagios)
        printf 'define host {\n    use                 test-controller\n    host_name           %s\n    _vondrik_port       %s\n' \
          "$case" "${port[$case]}"
        [ -z "${slot[$case]:-}" ] || printf '    _vondrik_slot       %s\n' "${slot[$case]}"
        [ -z "${directory[$case]:-}" ] || printf '    _vondrik_directory  %s\n' "${directory[$case]}"
        printf '}\n\n'
        ;;
    esac
  done
}

# -- Icinga 2 -----------------------------------------------------------------------

icinga_api() {  # METHOD PATH [JSON BODY]
  curl -sS -k --max-time 10 -u "vondrik-test:$icinga_password" -H 'Accept: application/json' \
    -X "$1" "https://127.0.0.1:$icinga_port$2" ${3:+-d "$3"}
}

# True when every service the filter $2 selects has a result that ended
# after $1 (seconds since the epoch).
icinga_checked_after() {  # SINCE FILTER
  icinga_api GET '/v1/objects/services?attrs=last_check_result' 2>/dev/null |
    jq -e --argjson since "$1" --arg filter "$2" '
      [.results[] | select(.name | test($filter))] as $selected
      | ($selected | length) > 0
        and ($selected | all(.attrs.last_check_result != null
                             and .attrs.last_check_result.execution_end > $since))' >/dev/null
}

icinga_force() {  # FILTER (Icinga 2 expression) NAME-REGEX
  local since
  since=$(date +%s.%N)
  icinga_api POST /v1/actions/reschedule-check \
    "$(jq -n --arg filter "$1" '{type: "Service", filter: $filter, force: true}')" >/dev/null
  await 60 icinga_checked_after "$since" "$2" || fail "icinga2: not every check of /$2/ ran within 60 s"
}

# Leaves the results of the checks whose names match $3 in
# RESULTS/CASE.CHECK{SUFFIX}.{state,output,perf}: the output with the blanks
# at line ends removed (Icinga 2 keeps the one before "|"), the items as
# Icinga 2's own parser reads them (one it refuses shows as such).
icinga_read() {  # RESULTS SUFFIX NAME-REGEX
  local results=$1 script
  icinga_api GET '/v1/objects/services?attrs=state&attrs=last_check_result' >"$results/services.json"
  script='var items = {}
    for (service in get_objects(Service)) {
      items[service.__name] = (service.last_check_result.performance_data || []).map(raw => {
        try { return parse_performance_data(raw) } except { return { label = "refused: " + raw } }
      })
    }
    items'
  icinga_api POST /v1/console/execute-script \
    "$(jq -n --arg command "$script" '{command: $command, session: "vondrik-test"}')" >"$results/perfdata.json"
  jq -e '.results[0].code == 200' "$results/perfdata.json" >/dev/null ||
    fail "icinga2: execute-script: $(jq -c . "$results/perfdata.json")"
  # One stream, cut into files by awk at each "\u0001FILE NAME" line.
  jq -r --arg suffix "$2" --arg filter "$3" --slurpfile perf "$results/perfdata.json" '
    ($perf[0].results[0].result // {}) as $items
    | .results[] | select(.name | test($filter)) | select(.name | test("!PLC "))
    | ((.name | sub("!PLC "; ".")) + $suffix) as $file
    | "\u0001FILE \($file).state", .attrs.state,
      "\u0001FILE \($file).output",
      (.attrs.last_check_result.output | split("\n") | map(sub(" +$"; "")) | join("\n")),
      "\u0001FILE \($file).perf",
      (($items[.name] // [])[] | [.label, .value, .unit, .warn, .crit, .min, .max]
        | map(. // "" | tostring) | @tsv)' "$results/services.json" |
    awk -v results="$results" '
      /^\001FILE / { if (file) close(file); file = results "/" substr($0, 7); printf "" > file; next }
      { print > file }'
}

# The flag check of the host with only an address6: run with -H [::1]:PORT
# and OK, in the sensor's output and in Icinga's reading.
check_address6() {  # RESULTS RUNS
  local run
  run=$(grep -lx -- "\[::1\]:$port6" "$2"/*.args 2>/dev/null | head -n 1 || true)
  if [ -z "$run" ]; then
    fail "icinga2: address6-only!PLC flags did not run the sensor with -H [::1]:$port6 ($(cat "$1/address6-only.flags.output" 2>/dev/null))"
    return
  fi
  printf '   %-32s state %s  %s\n' 'address6-only!PLC flags' "$(<"${run%.args}.code")" "$(head -n 1 "${run%.args}.out")"
  [ "$(<"${run%.args}.code")" = 0 ] || fail "icinga2: address6-only!PLC flags: exit code $(<"${run%.args}.code")"
  [ "$(cat "$1/address6-only.flags.state" 2>/dev/null)" = 0 ] || fail "icinga2: address6-only!PLC flags is not OK"
  [[ "$(head -n 1 "$1/address6-only.flags.output" 2>/dev/null)" == "VONDRIK OK - (SPS) [::1]:$port6 - Block-Info: DB=20,"* ]] ||
    fail "icinga2: address6-only!PLC flags: $(head -n 1 "$1/address6-only.flags.output" 2>/dev/null)"
  # The command's variables for the time options: the hosts set them.
  grep -qx -- '-t' "$run" && grep -qx -- '--step-timeout' "$run" ||
    fail "icinga2: the command passed no -t or --step-timeout: $(tr '\n' ' ' <"$run")"
}

test_icinga() {
  local dir=$icinga_dir results=$icinga_dir/results runs=$icinga_dir/runs
  local notifications=$icinga_dir/notifications log graphite_port
  echo "== $(icinga2 --version | head -n 1)"
  # Neither may be the port of no-controller, which nothing must answer.
  icinga_port=$(free_port "${port[@]}")
  graphite_port=$(free_port "${port[@]}" "$icinga_port")
  icinga_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  wait "$icinga_pki_pid" || { cat "$dir/pki.log" >&2; fail "icinga2 pki"; return; }

  cp -a "$recorded" "$dir/base"
  make_sensor_wrapper "$dir/bin" "$runs"
  sed -e "s|@API_PORT@|$icinga_port|" -e "s|@API_PASSWORD@|$icinga_password|" -e "s|@PKI@|$dir/pki|" \
    -e "s|@GRAPHITE_PORT@|$graphite_port|" -e "s|@SENSOR@|$dir/bin/vondrik|" -e "s|@BASE@|$dir/base|" \
    -e "s|@RECORDER@|$monitors/record-notification.sh|" -e "s|@NOTIFICATIONS@|$notifications|" \
    "$monitors/icinga2-test.conf" >"$dir/icinga2.conf"
  cp "$snippets"/icinga2-vondrik.conf "$snippets"/icinga2-vondrik-health.conf "$snippets"/icinga2-vondrik-program.conf "$dir/"
  {
    echo 'include "icinga2-vondrik.conf"'
    echo 'include "icinga2-vondrik-health.conf"'
    [ "$program" = no ] || echo 'include "icinga2-vondrik-program.conf"'
    echo
    host_settings icinga2
    # A host with only an IPv6 address: the command takes address6 and puts
    # it in brackets before the port. It is in no group: one service.
    printf 'object Host "address6-only" {\n  check_command = "host-up"\n  enable_active_checks = false\n'
    printf '  address6 = "::1"\n  vars.vondrik_port = %s\n  vars.vondrik_command = "%s"\n' "$port6" "$dir/bin/vondrik"
    printf '  vars.vondrik_directory = "%s"\n  vars.vondrik_timeout = 40\n' "$dir/base"
    printf '  vars.vondrik_step_timeout = 3\n}\n'
    printf 'object Service "PLC flags" {\n  host_name = "address6-only"\n  check_command = "vondrik"\n'
    printf '  vars.vondrik_block = "DB=20,"\n}\n'
  } >>"$dir/icinga2.conf"

  icinga2 daemon -C -c "$dir/icinga2.conf" "${icinga_constants[@]}" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "icinga2 configuration"; return; }
  log=$dir/daemon.log
  icinga2 daemon -c "$dir/icinga2.conf" "${icinga_constants[@]}" >"$log" 2>&1 &
  monitor_pid=$!
  if ! await 60 icinga_api GET /v1/status >/dev/null 2>&1; then
    cat "$log" >&2
    fail "icinga2: the API did not come up"
    stop_monitor
    return
  fi

  # Every check once; then the repeated ones, round by round, each round
  # once the notifications of the one before have come.
  icinga_force 'true' '.'
  icinga_read "$results" '' .
  await 60 round_notified "$notifications" 1 ||
    fail "icinga2: no problem notification for the new error event within 60 s"
  set_controller error-event '' "$second_event" "$new_event"
  for round in "${rounds[@]}"; do
    icinga_force '(host.name == "cpu-stop" && service.name == "PLC health") || (host.name == "error-event" && service.name == "PLC events")' \
      '^(cpu-stop!PLC health|error-event!PLC events)$'
    icinga_read "$results" "-$round" '^(cpu-stop!PLC health|error-event!PLC events)$'
    await 60 round_notified "$notifications" "$round" ||
      fail "icinga2: not the notifications of round $round within 60 s"
  done
  # Time for a notification that should not come.
  sleep 1
  stop_monitor

  echo "-- Icinga 2: the host with only an address6"
  check_address6 "$results" "$runs"

  check_rounds "Icinga 2" "$results" "$runs"
  check_notifications "Icinga 2" "$notifications"

  # Only the canary's item may make a writer warn about performance data.
  echo "-- Icinga 2: warnings about performance data in its log"
  grep -E '^\[[^]]*\] (warning|critical)/.*[Pp]erfdata' "$log" | grep -v "'canary!perfdata canary'" |
    sed 's/^/   /' >&2 && fail "icinga2 warned about the sensor's performance data"
  grep -q "warning/GraphiteWriter: Ignoring invalid perfdata for checkable 'canary!perfdata canary'" "$log" ||
    fail "icinga2: the canary's broken item was not reported: the log check proves nothing"
}

# -- Nagios Core ------------------------------------------------------------------

# Writes every servicestatus block of status.dat as RESULTS/HOST.CHECK.*
# files: state, output, long (unescaped).
nagios_read_status() {  # RESULTS SUFFIX
  awk -v results="$1" -v suffix="$2" '
    BEGIN {
      checks["PLC flags"] = "flags"; checks["PLC posture"] = "posture"
      checks["PLC health"] = "health"; checks["PLC events"] = "events"; checks["PLC program"] = "program"
    }
    /^servicestatus \{/ { inside = 1; delete fields; next }
    inside && /^\t}/ {
      inside = 0
      if (!(fields["service_description"] in checks)) next
      file = results "/" fields["host_name"] "." checks[fields["service_description"]] suffix
      long = fields["long_plugin_output"]
      gsub(/\\n/, "\n", long)
      print fields["current_state"] > (file ".state")
      print fields["plugin_output"] > (file ".output")
      print long > (file ".long")
      close(file ".state"); close(file ".output"); close(file ".long")
      next
    }
    inside {
      line = $0; sub(/^\t/, "", line)
      fields[substr(line, 1, index(line, "=") - 1)] = substr(line, index(line, "=") + 1)
    }' "$nagios_dir/var/status.dat"
}

# True when the performance data file holds $1 results and status.dat shows
# every check of the hosts $2... checked (the file comes with the results,
# status.dat up to a second later).
nagios_checked() {  # RESULTS HOST...
  local results=$1 host checked
  shift
  [ -f "$nagios_dir/var/status.dat" ] && [ -f "$nagios_dir/var/service-perfdata" ] || return 1
  [ "$(wc -l <"$nagios_dir/var/service-perfdata")" -ge "$results" ] || return 1
  checked=$(awk '
    /^servicestatus \{/ { inside = 1; host = ""; checked = 0; next }
    inside && /^\t}/ { if (checked) print host; inside = 0; next }
    inside && /^\thost_name=/ { host = substr($0, index($0, "=") + 1) }
    inside && /^\thas_been_checked=1$/ { checked = 1 }' "$nagios_dir/var/status.dat")
  for host in "$@"; do
    [ "$(grep -cx -- "$host" <<<"$checked")" = "${#checks[@]}" ] || return 1
  done
}

nagios_command() {  # LINE...
  printf '%s\n' "$@" >"$nagios_dir/command"
  timeout 10 sh -c 'cat "$1" >"$2"' - "$nagios_dir/command" "$nagios_dir/var/nagios.cmd" ||
    fail "nagios4: writing the command file"
}

# Leaves each check's last line of the performance data file, as Nagios
# wrote it, in RESULTS/HOST.CHECK{SUFFIX}.perf.
nagios_read_perfdata() {  # RESULTS SUFFIX
  awk -F '\t' -v results="$1" -v suffix="$2" '
    BEGIN {
      checks["PLC flags"] = "flags"; checks["PLC posture"] = "posture"
      checks["PLC health"] = "health"; checks["PLC events"] = "events"; checks["PLC program"] = "program"
    }
    $2 in checks { perf[$1 "." checks[$2] suffix] = $4 }
    END { for (file in perf) print perf[file] > (results "/" file ".perf") }' "$nagios_dir/var/service-perfdata"
}

test_nagios() {
  # The controller of the new error event as before the first round.
  set_controller error-event '' "$new_event"
  nagios_dir=$scratch/nagios4
  local dir=$nagios_dir results=$scratch/nagios4/results runs=$scratch/nagios4/runs
  local notifications=$scratch/nagios4/notifications now snippet case checks_run
  mkdir -p "$dir/var/tmp" "$dir/var/checkresults" "$results"
  echo "== $(nagios4 --version | grep -m 1 'Nagios Core')"

  cp -a "$recorded" "$dir/base"
  make_sensor_wrapper "$dir/bin" "$runs"
  sed -e "s|@DIR@|$dir|g" -e "s|@USER@|$(id -un)|" -e "s|@GROUP@|$(id -gn)|" \
    "$monitors/nagios-test.cfg" >"$dir/nagios.cfg"
  sed -e "s|@RECORDER@|$monitors/record-notification.sh|" -e "s|@NOTIFICATIONS@|$notifications|" \
    -e "s|@BASE@|$dir/base|" "$monitors/nagios-test-objects.cfg" >"$dir/objects.cfg"
  host_settings nagios >"$dir/hosts.cfg"
  for snippet in nagios-vondrik.cfg nagios-vondrik-health.cfg nagios-vondrik-program.cfg; do
    [ "$snippet" != nagios-vondrik-program.cfg ] || [ "$program" = yes ] || continue
    cp "$snippets/$snippet" "$dir/"
    echo "cfg_file=$dir/$snippet" >>"$dir/nagios.cfg"
  done
  printf 'cfg_file=%s\n' "$dir/objects.cfg" "$dir/hosts.cfg" >>"$dir/nagios.cfg"
  # $USER3$: where the sensor is (here the wrapper).
  printf '$USER3$=%s\n' "$dir/bin" >"$dir/resource.cfg"

  nagios4 -v "$dir/nagios.cfg" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "nagios4 configuration"; return; }
  # A write to a command file left over by an earlier daemon would block.
  rm -f "$dir/var/nagios.cmd"
  nagios4 "$dir/nagios.cfg" >"$dir/daemon.log" 2>&1 &
  monitor_pid=$!
  if ! await 60 test -p "$dir/var/nagios.cmd"; then
    cat "$dir/daemon.log" >&2
    fail "nagios4: no command file"
    stop_monitor
    return
  fi

  # Every check once; then the new error event's health check again. No
  # check ran before (none is scheduled): a check with a result is this
  # round's.
  now=$(date +%s)
  for case in "${cases[@]}"; do
    printf '[%s] SCHEDULE_FORCED_HOST_SVC_CHECKS;%s;%s\n' "$now" "$case" "$now"
  done >"$dir/round1"
  nagios_command "$(cat "$dir/round1")"
  checks_run=$((${#cases[@]} * ${#checks[@]}))
  await 60 nagios_checked "$checks_run" "${cases[@]}" || fail "nagios4: not every check ran within 60 s"
  nagios_read_status "$results" ''
  nagios_read_perfdata "$results" ''
  await 60 round_notified "$notifications" 1 ||
    fail "nagios4: no problem notification for the new error event within 60 s"
  set_controller error-event '' "$second_event" "$new_event"
  for round in "${rounds[@]}"; do
    now=$(date +%s)
    nagios_command "[$now] SCHEDULE_FORCED_SVC_CHECK;cpu-stop;PLC health;$now" \
      "[$now] SCHEDULE_FORCED_SVC_CHECK;error-event;PLC events;$now"
    checks_run=$((checks_run + 2))
    await 60 nagios_checked "$checks_run" || fail "nagios4: the checks of round $round did not show within 60 s"
    # status.dat follows the performance data file within a second.
    sleep 1.2
    nagios_read_status "$results" "-$round"
    nagios_read_perfdata "$results" "-$round"
    await 60 round_notified "$notifications" "$round" ||
      fail "nagios4: not the notifications of round $round within 60 s"
  done
  sleep 1
  stop_monitor

  check_rounds "Nagios Core" "$results" "$runs"
  check_notifications "Nagios Core" "$notifications"
}

test_icinga
test_nagios

echo "== monitors done in $(($(date +%s) - started)) s; cases: ${cases[*]}; checks: ${checks[*]}"
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "all monitor checks passed"
