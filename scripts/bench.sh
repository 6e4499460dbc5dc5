#!/usr/bin/env bash
# What one sensor run costs, measured on this machine (not part of the tests).
#   scripts/bench.sh [RUNS]          RUNS full runs (default 200)
# Builds in Release mode (build-release/), starts plcsim on loopback and
# prints one table: median and spread (10th-90th percentile) of wall time,
# CPU time and peak RSS of the sensor's full runs next to /bin/true measured
# in the same loop, and their ratio; the TCP segments the client sends per
# run (from a loopback capture, when tshark is installed and may capture);
# a posture run (--posture, baseline in place) next to the normal run and
# their ratio; the runs per second 50 parallel sensor processes reach against one
# simulator; the time the sensor takes to give up on an address that
# never answers; and a program watch of 300 blocks with two jobs granted next
# to one (scripts/bench/program_watch.py). Needs python3 (for wait4's
# resource usage).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-200}
case "$runs" in ''|*[!0-9]*|0) echo "usage: scripts/bench.sh [RUNS]" >&2; exit 2 ;; esac
command -v python3 >/dev/null || { echo "bench.sh: python3 is needed" >&2; exit 2; }

build=$root/build-release
. "$root/scripts/lib/compiler-cache.sh"
cmake -S "$root" -B "$build" "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target vondrik plcsim >/dev/null

. "$root/scripts/lib/plcsim.sh"
work=$(mktemp -d)
capture_pid=
cleanup() {
  for pid in $capture_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  stop_plcsims
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/sim.conf" <<'CONF'
rack 0
slot 2
connection-types PG OP S7Basic
clock host
block DB 20 flags=0x42 lang=5 mc7=120 load=218 author=ACME family=PUMPS header=DB_PUMP
CONF
start_plcsim "$work" "$build/plcsim" --config "$work/sim.conf" --port 0
port=$plcsim_port
printf '%s\r\n' "IP-Addr....: 127.0.0.1:$port" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
  "SPS-ConTyp.: P" "Description: Press 3" "* DB.20: Recipe data" > "$work/Bench.Prf"

# TCP segments per run: a loopback capture around a few runs.
segments="n/a (tshark not installed)"
if command -v tshark >/dev/null; then
  capture_runs=20
  tshark -q -i lo -f "tcp dst port $port" -w "$work/runs.pcapng" >/dev/null 2>"$work/tshark.log" &
  capture_pid=$!
  for _ in $(seq 50); do grep -q "Capturing on" "$work/tshark.log" 2>/dev/null && break; sleep 0.1; done
  if grep -q "Capturing on" "$work/tshark.log"; then
    sleep 0.5
    for _ in $(seq "$capture_runs"); do (cd "$work" && "$build/vondrik" Bench.Prf DB=20, >/dev/null); done
    sleep 1
    kill -INT "$capture_pid"; wait "$capture_pid" 2>/dev/null || true; capture_pid=
    total=$(tshark -r "$work/runs.pcapng" 2>/dev/null | wc -l)
    data=$(tshark -r "$work/runs.pcapng" -Y "tcp.len > 0" 2>/dev/null | wc -l)
    segments=$(python3 -c "print(f'{$total/$capture_runs:g} ({$data/$capture_runs:g} carrying data)')")
  else
    kill "$capture_pid" 2>/dev/null || true; wait "$capture_pid" 2>/dev/null || true; capture_pid=
    segments="n/a (cannot capture on lo)"
  fi
fi

# One run measured by a small static helper: a child's peak RSS includes what
# it inherited at fork, so the program that starts it must itself be tiny.
cat > "$work/runstat.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
/* runstat PROGRAM [ARG...]: runs it once, standard output to /dev/null, and
   prints wall seconds, CPU seconds, peak RSS in KiB and the exit code. */
int main(int argc, char **argv) {
  if (argc < 2) return 2;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_WRONLY), 1);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("%.6f %.6f %ld %d\n", (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
         usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6,
         usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
C
cc -O2 -static -o "$work/runstat" "$work/runstat.c" 2>/dev/null || cc -O2 -o "$work/runstat" "$work/runstat.c"

cd "$work"
python3 - "$build/vondrik" "$runs" "$segments" "$work/runstat" "$build/plcsim" "$root/scripts/bench" <<'PY'
import os, socket, statistics, subprocess, sys, time

sensor, runs, segments, runstat = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
plcsim = sys.argv[5]
sys.path.insert(0, sys.argv[6])
from program_watch import program_rows
ARGS = [sensor, "Bench.Prf", "DB=20,"]
POSTURE_ARGS = [sensor, "--posture", "Bench.Prf", "DB=20,"]

def measure(argv):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run."""
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {argv[0]} failed")
    return float(wall), float(cpu), int(rss)

check = subprocess.run(ARGS, capture_output=True)
if b"<Error>" in check.stdout or b"Block-Info: DB=20 / Recipe data" not in check.stdout:
    sys.exit("bench.sh: the sensor's run against the simulator failed:\n" + check.stdout.decode(errors="replace"))

# The first posture run records the baseline; the measured ones compare with it.
check = subprocess.run(POSTURE_ARGS, capture_output=True)
if b"<Error>" in check.stdout or b"baseline recorded" not in check.stdout:
    sys.exit("bench.sh: the posture run against the simulator failed:\n" + check.stdout.decode(errors="replace"))

samples = {"sensor": [], "true": [], "posture": []}
for _ in range(5):  # warm caches
    measure(ARGS); measure(["/bin/true"]); measure(POSTURE_ARGS)
for _ in range(runs):  # the same loop for all, interleaved
    samples["sensor"].append(measure(ARGS))
    samples["true"].append(measure(["/bin/true"]))
    samples["posture"].append(measure(POSTURE_ARGS))

def spread(values):
    ordered = sorted(values)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return statistics.median(ordered), pick(0.10), pick(0.90)

def row(name, index, scale, unit, digits):
    s, t = spread([x[index] for x in samples["sensor"]]), spread([x[index] for x in samples["true"]])
    fmt = lambda v: f"{v[0] * scale:.{digits}f} {unit} ({v[1] * scale:.{digits}f}-{v[2] * scale:.{digits}f})"
    ratio = s[0] / t[0] if t[0] else float("inf")
    return f"| {name} | {fmt(s)} | {fmt(t)} | {ratio:.2f} |"

def posture_row():
    p, s = spread([x[0] for x in samples["posture"]]), spread([x[0] for x in samples["sensor"]])
    fmt = lambda v: f"{v[0] * 1000:.2f} ms ({v[1] * 1000:.2f}-{v[2] * 1000:.2f})"
    return f"| wall time, posture run (--posture) | {fmt(p)} | full run: {fmt(s)} | {p[0] / s[0]:.2f} to the full run |"

# 50 sensor processes at a time against the one simulator.
parallel, total = 50, max(500, runs)
started = done = failures = 0
running = {}
begin = time.perf_counter()
while done < total:
    while len(running) < parallel and started < total:
        out = open(f"parallel-{started % parallel}-{started}.out", "wb")
        process = subprocess.Popen(ARGS, stdout=out)
        running[process.pid] = (process, out)
        started += 1
    pid, status = os.wait()
    process, out = running.pop(pid)
    out.close()
    text = open(out.name, "rb").read()
    os.unlink(out.name)
    failures += b"<Error>" in text or os.waitstatus_to_exitcode(status) != 0
    done += 1
rate = total / (time.perf_counter() - begin)

# An address that never answers: a loopback listener whose accept queue is
# full, so the kernel drops every further SYN.
listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(0)
blackhole = listener.getsockname()[1]
filler = socket.create_connection(("127.0.0.1", blackhole))
with open("Blackhole.Prf", "w", newline="") as profile:
    profile.write(f"IP-Addr....: 127.0.0.1:{blackhole}\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nDescription: x\r\n")
start = time.perf_counter()
gave_up = subprocess.run([sensor, "Blackhole.Prf", "DB=20,"], capture_output=True)
give_up = time.perf_counter() - start
if b"<Error>1</Error>" not in gave_up.stdout:
    sys.exit("bench.sh: the run against the silent address did not report an error")

# A program watch takes a second or two a run: fewer rounds than the others.
program = program_rows(sensor, plcsim, runstat, max(3, min(10, runs // 20)), os.path.join(os.getcwd(), "program"))

cpu = open("/proc/cpuinfo").read().split("model name")[1].split(":", 1)[1].split("\n")[0].strip()
print(f"Measured {time.strftime('%Y-%m-%d')} on {os.cpu_count()} x {cpu}, {runs} runs each:")
print()
print("| Figure | vondrik, full run: median (p10-p90) | /bin/true: median (p10-p90) | ratio of medians |")
print("|---|---|---|---|")
print(row("wall time", 0, 1000, "ms", 2))
print(row("CPU time (user + system)", 1, 1000, "ms", 2))
print(row("peak RSS", 2, 1 / 1024, "MiB", 2))
print(posture_row())
print(f"| TCP segments the client sends per run | {segments} | | |")
print(f"| runs per second, 50 parallel processes | {rate:.0f} ({failures} of {total} failed) | | |")
print(f"| give-up time, address that never answers | {give_up:.2f} s | | |")
for line in program:
    print(line)
PY

# A health run (--health) against a controller with a full S7-400 diagnostic
# buffer of 21 entries, which comes in two parts at PDU 240, next to a normal
# run against the same simulator; the state is recorded first, so every
# measured run compares and writes it. Wall time and peak RSS, each as a
# ratio to the normal run's.
health_row() {
  { cat "$work/sim.conf"; echo "diag-buffer-size 21"; grep '^diag-event' "$root/examples/plcsim-s7-400.conf"; } \
    >"$work/health.conf"
  start_plcsim "$work" "$build/plcsim" --config "$work/health.conf" --port 0
  printf '%s\r\n' "IP-Addr....: 127.0.0.1:$plcsim_port" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
    "SPS-ConTyp.: P" "Description: Press 3" "* DB.20: Recipe data" >"$work/Health.Prf"
  python3 - "$build/vondrik" "$runs" "$work/runstat" <<'PY'
import statistics, subprocess, sys

sensor, runs, runstat = sys.argv[1], int(sys.argv[2]), sys.argv[3]
FLAGS = [sensor, "Health.Prf", "DB=20,"]
HEALTH = [sensor, "--health", "Health.Prf"]

def measure(argv):
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {' '.join(argv)} failed")
    return float(wall), int(rss)

first = subprocess.run(HEALTH, capture_output=True).stdout
if b"state recorded" not in first or b"<Error>" in first:
    sys.exit("bench.sh: the health run against the simulator failed:\n" + first.decode(errors="replace"))
check = subprocess.run(HEALTH, capture_output=True).stdout
if b"no new events" not in check:
    sys.exit("bench.sh: the health run did not compare:\n" + check.decode(errors="replace"))

samples = {"flags": [], "health": []}
for _ in range(5):
    measure(FLAGS); measure(HEALTH)
for _ in range(runs):
    samples["flags"].append(measure(FLAGS))
    samples["health"].append(measure(HEALTH))

def spread(values):
    ordered = sorted(values)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return statistics.median(ordered), pick(0.10), pick(0.90)

def row(title, index, scale, unit):
    h = spread([x[index] for x in samples["health"]])
    f = spread([x[index] for x in samples["flags"]])
    fmt = lambda v: f"{v[0] * scale:.2f} {unit} ({v[1] * scale:.2f}-{v[2] * scale:.2f})"
    return f"| {title} | {fmt(h)} | full run: {fmt(f)} | {h[0] / f[0]:.2f} to the full run |"

print(row("wall time, health run (--health, 21 entries in two parts)", 0, 1000, "ms"))
print(row("peak RSS, health run", 1, 1 / 1024, "MiB"))
PY
}
health_row
