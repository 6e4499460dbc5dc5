# The health part of scripts/test-monitors.sh, which sources this file and
# calls test_icinga_health and test_nagios_health (they use its helpers:
# fail, await, free_port, icinga_api, stop_monitor, nagios_status_field,
# start_plcsim, and its variables root, build, sensor, monitors, scratch).
#
# A new diagnostic event is reported by one health run only, so a monitor
# must notify on that one non-OK result. Each monitor runs the README's
# health snippet (one check attempt, volatile) with notifications switched on
# and a notification command that records what it was called with; the test
# forces a check (the state is recorded: OK), adds a module fault to the
# simulator's configuration (read again for every connection), forces a
# second check (CRITICAL) and a third (OK again: nothing new), and checks that
# exactly one problem notification went out, naming the event.

health_event='diag-event 0x3942 prio=26 ob=0x52 datid=0xC4C3 info1=0x0100 time=2016-02-09 07:12:44.120'

# A base directory with Press3.Prf pointing at a simulator of its own that
# starts with the real CPU's health lists; sets health_base and health_conf.
start_health_plc() {  # NAME
  health_base=$scratch/$1/base
  health_conf=$scratch/$1/plcsim-health.conf
  mkdir -p "$health_base"
  cp "$root/examples/plcsim-health.conf" "$health_conf"
  start_plcsim "$scratch" "$build/plcsim" --config "$health_conf" --port 0
  printf '%s\r\n' "IP-Addr....: 127.0.0.1:$plcsim_port" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
    "Description: Press 3" >"$health_base/Press3.Prf"
}

# The module fault becomes the newest entry of the buffer: the new file is
# written beside the old one and renamed over it.
add_health_event() {
  { echo "$health_event"; cat "$health_conf"; } >"$health_conf.new"
  mv "$health_conf.new" "$health_conf"
}

# Checks the recorded notifications ($1: monitor, $2: file, $3: the type
# name of a problem notification).
check_health_notifications() {
  local monitor=$1 file=$2 problem=$3 problems
  echo "-- $monitor: notifications"
  sed 's/^/   /' "$file" 2>/dev/null || true
  problems=$(grep -c "^$problem	Press 3 health	CRITICAL	VONDRIK CRITICAL - .*module fault (16#3942)" "$file" 2>/dev/null || true)
  problems=${problems:-0}
  [ "$problems" = 1 ] || fail "$monitor: $problems problem notifications for the new module fault, expected 1"
  if grep -v "^$problem	" "$file" 2>/dev/null | grep -q "	CRITICAL	"; then
    fail "$monitor: another CRITICAL notification"
  fi
}

# -- Icinga 2 --------------------------------------------------------------------

# The service's last check result ended after $1 (seconds since the epoch)
# with state $2.
icinga_health_checked_after() {  # SINCE STATE
  icinga_api GET '/v1/objects/services?attrs=last_check_result' 2>/dev/null |
    jq -e --argjson since "$1" --argjson state "$2" \
      '.results[] | select(.name == "press3!Press 3 health") | .attrs.last_check_result
       | select(. != null) | .execution_end > $since and .state == $state' >/dev/null
}

icinga_health_check() {  # STATE
  local since
  since=$(date +%s.%N)
  icinga_api POST /v1/actions/reschedule-check \
    '{"type": "Service", "filter": "service.name == \"Press 3 health\"", "force": true}' >/dev/null
  await icinga_health_checked_after "$since" "$1" ||
    fail "icinga2 health: no check with state $1 within 60 s"
}

test_icinga_health() {
  local dir=$scratch/icinga2-health notifications=$scratch/icinga2-health/notifications
  mkdir -p "$dir"/{data,log,cache,spool,run,pki}
  echo "== Icinga 2: a new diagnostic event notifies"
  start_health_plc icinga2-health
  icinga_port=$(free_port)
  icinga_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  local constants=(-DDataDir="$dir/data" -DLogDir="$dir/log" -DCacheDir="$dir/cache"
    -DSpoolDir="$dir/spool" -DInitRunDir="$dir/run" -DRunAsUser="$(id -un)"
    -DRunAsGroup="$(id -gn)" -DNodeName=vondrik-test -DZoneName=vondrik-test)
  (cd "$dir" &&
    icinga2 pki new-ca "${constants[@]}" &&
    icinga2 pki new-cert "${constants[@]}" --cn vondrik-test --key pki/vondrik-test.key --csr pki/vondrik-test.csr &&
    icinga2 pki sign-csr "${constants[@]}" --csr pki/vondrik-test.csr --cert pki/vondrik-test.crt &&
    cp data/ca/ca.crt pki/ca.crt) >"$dir/pki.log" 2>&1 || { cat "$dir/pki.log" >&2; fail "icinga2 health: pki"; return; }

  cp "$monitors/icinga2-vondrik-health.conf" "$dir/"
  sed -e "s|@API_PORT@|$icinga_port|" -e "s|@API_PASSWORD@|$icinga_password|" -e "s|@PKI@|$dir/pki|" \
    -e "s|@SENSOR@|$sensor|" -e "s|@BASE@|$health_base|" -e "s|@RECORDER@|$monitors/record-notification.sh|" \
    -e "s|@NOTIFICATIONS@|$notifications|" "$monitors/icinga2-test-health.conf" >"$dir/icinga2.conf"
  icinga2 daemon -C -c "$dir/icinga2.conf" "${constants[@]}" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "icinga2 health: configuration"; return; }
  icinga2 daemon -c "$dir/icinga2.conf" "${constants[@]}" >"$dir/daemon.log" 2>&1 &
  monitor_pid=$!
  if ! await icinga_api GET /v1/status >/dev/null 2>&1; then
    cat "$dir/daemon.log" >&2
    fail "icinga2 health: the API did not come up"
    stop_monitor
    return
  fi
  icinga_health_check 0
  add_health_event
  icinga_health_check 2
  await test -s "$notifications" || fail "icinga2 health: no notification within 60 s"
  icinga_health_check 0
  # A recovery notification, if any, comes after the third check.
  sleep 2
  stop_monitor
  check_health_notifications "Icinga 2" "$notifications" PROBLEM
}

# -- Nagios Core ------------------------------------------------------------------

nagios_health_checked_after() {  # SINCE STATE
  local last
  last=$(nagios_status_field "Press 3 health" last_check 2>/dev/null)
  [ -n "$last" ] && [ "$last" -ge "$1" ] && [ "$(nagios_status_field "Press 3 health" current_state)" = "$2" ]
}

nagios_health_check() {  # STATE
  local now
  # Nagios keeps check times in whole seconds: each check in a second of its own.
  sleep 1
  now=$(date +%s)
  printf '[%s] SCHEDULE_FORCED_SVC_CHECK;press3;Press 3 health;%s\n' "$now" "$now" >"$nagios_dir/command"
  timeout 10 sh -c 'cat "$1" >"$2"' - "$nagios_dir/command" "$nagios_dir/var/nagios.cmd" ||
    fail "nagios4 health: writing the command file"
  await nagios_health_checked_after "$now" "$1" || fail "nagios4 health: no check with state $1 within 60 s"
}

test_nagios_health() {
  nagios_dir=$scratch/nagios4-health
  local dir=$nagios_dir notifications=$scratch/nagios4-health/notifications
  mkdir -p "$dir/var/tmp" "$dir/var/checkresults"
  echo "== Nagios Core: a new diagnostic event notifies"
  start_health_plc nagios4-health

  cp "$monitors/nagios-vondrik-health.cfg" "$dir/nagios-vondrik.cfg"
  sed -e "s|@RECORDER@|$monitors/record-notification.sh|" -e "s|@NOTIFICATIONS@|$notifications|" \
    "$monitors/nagios-test-health-objects.cfg" >"$dir/objects.cfg"
  sed -e "s|@DIR@|$dir|g" -e "s|@USER@|$(id -un)|" -e "s|@GROUP@|$(id -gn)|" \
    -e "s|^enable_notifications=0|enable_notifications=1|" "$monitors/nagios-test.cfg" >"$dir/nagios.cfg"
  printf '$USER3$=%s\n$USER4$=%s\n' "$build" "$health_base" >"$dir/resource.cfg"

  nagios4 -v "$dir/nagios.cfg" >"$dir/validate.log" 2>&1 ||
    { cat "$dir/validate.log" >&2; fail "nagios4 health: configuration"; return; }
  rm -f "$dir/var/nagios.cmd"
  nagios4 "$dir/nagios.cfg" >"$dir/daemon.log" 2>&1 &
  monitor_pid=$!
  if ! await test -p "$dir/var/nagios.cmd"; then
    cat "$dir/daemon.log" >&2
    fail "nagios4 health: no command file"
    stop_monitor
    return
  fi
  nagios_health_check 0
  add_health_event
  nagios_health_check 2
  await test -s "$notifications" || fail "nagios4 health: no notification within 60 s"
  nagios_health_check 0
  sleep 2
  stop_monitor
  check_health_notifications "Nagios Core" "$notifications" PROBLEM
}

# The README holds the health snippets the monitors run.
check_health_snippets() {
  local snippet
  for snippet in icinga2-vondrik-health.conf nagios-vondrik-health.cfg; do
    [[ "$readme" == *"$(cat "$monitors/$snippet")"* ]] ||
      fail "README.md does not hold scripts/monitors/$snippet verbatim"
  done
}
