# Starting and stopping the PLC simulator from a script; source this file.
#
#   start_plcsim DIR COMMAND...   starts COMMAND (plcsim, possibly behind
#                                 "env -i" or Wine) in the background, keeps
#                                 its output in DIR and waits up to 10 s for
#                                 the port it prints as its first line; sets
#                                 plcsim_port (and plcsim_web_port from the
#                                 second line when COMMAND has --web-port).
#                                 Fails with the simulator's error output
#                                 when no port comes.
#   stop_plcsims                  stops every simulator started so.
#   write_press_config FILE CLOCK writes the configuration of an S7-300 with
#                                 one data block, DB 20, and the clock CLOCK
#                                 ("host" or a date and time).

plcsim_pids=()
plcsim_port=
plcsim_web_port=

start_plcsim() {
  local dir=$1
  shift
  local out lines=1 argument
  for argument in "$@"; do
    if [ "$argument" = --web-port ]; then lines=2; fi
  done
  out=$(mktemp "$dir/plcsim.XXXXXX")
  "$@" >"$out" 2>"$out.err" &
  plcsim_pids+=($!)
  for _ in $(seq 100); do
    # Only complete lines are ports: the S7 port, then the HTTPS port.
    if [ "$(wc -l <"$out")" -ge "$lines" ]; then
      plcsim_port=$(head -n 1 "$out" | tr -d '\r')
      plcsim_web_port=$(sed -n 2p "$out" | tr -d '\r')
      [[ "$plcsim_port" =~ ^[0-9]+$ ]] && { [ "$lines" = 1 ] || [[ "$plcsim_web_port" =~ ^[0-9]+$ ]]; } &&
        return 0
      break
    fi
    sleep 0.1
  done
  echo "plcsim did not start ($*): $(cat "$out.err")" >&2
  return 1
}

stop_plcsims() {
  local pid
  for pid in "${plcsim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  plcsim_pids=()
}

write_press_config() {
  printf '%s\n' "rack 0" "slot 2" "connection-types PG OP S7Basic" "clock $2" \
    "block DB 20 flags=0x42 lang=5 mc7=120 load=218 author=ACME family=PUMPS header=DB_PUMP" >"$1"
}
