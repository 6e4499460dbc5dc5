# Starting and stopping the PLC simulator from a script; source this file.
#
#   start_plcsim DIR COMMAND...   starts COMMAND (plcsim, possibly behind
#                                 "env -i" or Wine) in the background, keeps
#                                 its output in DIR and waits up to 10 s for
#                                 the port it prints as its first line; sets
#                                 plcsim_port. Fails with the simulator's
#                                 error output when no port comes.
#   stop_plcsims                  stops every simulator started so.

plcsim_pids=()
plcsim_port=

start_plcsim() {
  local dir=$1
  shift
  local out
  out=$(mktemp "$dir/plcsim.XXXXXX")
  "$@" >"$out" 2>"$out.err" &
  plcsim_pids+=($!)
  for _ in $(seq 100); do
    # Only a complete first line is the port.
    if [ "$(wc -l <"$out")" -ge 1 ]; then
      plcsim_port=$(head -n 1 "$out" | tr -d '\r')
      [[ "$plcsim_port" =~ ^[0-9]+$ ]] && return 0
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
