#!/usr/bin/env bash
# What one sensor run costs, measured on this machine (not part of the tests).
#   scripts/bench.sh [RUNS]          RUNS full runs (default 200)
# Builds in Release mode (build-release/), installs that into a scratch
# prefix (the sensor is measured as installed), starts plcsim on loopback and
# prints one table: median and spread (10th-90th percentile) of wall time,
# CPU time and peak RSS of the sensor's full runs next to /bin/true measured
# in the same loop, and their ratio; a posture run (--posture, baseline in
# place) next to the normal run; the floor program (scripts/bench/floor/: the
# same five messages and the same document, from a small C program whose
# exchange function lives in a shared library of its own) and the same
# program linked -static, each next to the full run; the TCP segments the
# client sends per run (from a loopback capture, when tshark is installed and
# may capture; the capture also proves that the floor program sends the
# sensor's bytes); the runs per second 50 parallel sensor processes reach
# against one simulator; the time the sensor takes to give up on an address
# that never answers; a health run (--health) next to a normal run; and a
# program watch of 300 blocks with two jobs granted next to one; a content
# watch of 300 blocks (its first full read, one run at the default budget,
# the runs a full pass takes). In the same
# loop as the wall times, the full run and both floor programs split at
# their main function (scripts/bench/run_split.c, a breakpoint at main):
# the time before main and after it, the page faults before main and in all;
# and the system calls before main and in all (counted in runs of their own).
# Below the table, the full run's wall time as a multiple of the floor
# program, of /bin/true and of the static floor program, with the machine's
# load at the start and the end. Needs python3 (for wait4's resource usage),
# nm and a C compiler.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-200}
case "$runs" in ''|*[!0-9]*|0) echo "usage: scripts/bench.sh [RUNS]" >&2; exit 2 ;; esac
command -v python3 >/dev/null || { echo "bench.sh: python3 is needed" >&2; exit 2; }

build=$root/build-release
. "$root/scripts/lib/build.sh"
# The installed tree holds the changelog too: its target is built beside the
# programs.
build_programs "$build" --also=vondrik_changelog -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF \
  -DVONDRIK_MANPAGES=OFF >/dev/null
# The web route's module, where this machine builds it (libcurl, OpenSSL and
# nlohmann-json installed): the web rows measure it as installed.
web_module=no
if cmake --build "$build" --target help | grep -q vondrik_web_module; then
  cmake --build "$build" -j "$(build_jobs)" --target vondrik_web_module >/dev/null
  web_module=yes
fi

# The floor program: built -O2 with the compiler's defaults, its exchange
# function in lib/libfloorexchange.so beside it (found through the run path
# "$ORIGIN/lib", as the sensor finds libostrel.so), and once more linked
# -static with the exchange compiled in.
floor_src=$root/scripts/bench/floor
floor=$build/bench-floor
mkdir -p "$floor/lib"
cc -O2 -Wall -Wextra -shared -fPIC -Wl,-soname,libfloorexchange.so -o "$floor/lib/libfloorexchange.so" \
  "$floor_src/floor_exchange.c"
cc -O2 -Wall -Wextra -o "$floor/floor" "$floor_src/floor.c" -L"$floor/lib" -lfloorexchange -Wl,-rpath,'$ORIGIN/lib'
floor_static=$floor/floor-static
cc -O2 -Wall -Wextra -static -o "$floor_static" "$floor_src/floor.c" "$floor_src/floor_exchange.c" 2>/dev/null ||
  floor_static=

. "$root/scripts/lib/plcsim.sh"
work=$(mktemp -d)
# The sensor is measured as a monitor runs it: installed (bin/vondrik finds
# lib/libostrel.so.1 through its run path "$ORIGIN/../lib"). The build tree's
# program would also search the current directory at every start: CMake ends
# its run path with an empty entry, room for the installed one.
cmake --install "$build" --prefix "$work/installed" >/dev/null
sensor=$work/installed/bin/vondrik
capture_pid=
cleanup() {
  for pid in $capture_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  stop_plcsims
  rm -rf "$work"
}
trap cleanup EXIT

write_press_config "$work/sim.conf" host
start_plcsim "$work" "$build/plcsim" --config "$work/sim.conf" --port 0
port=$plcsim_port
printf '%s\r\n' "IP-Addr....: 127.0.0.1:$port" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
  "SPS-ConTyp.: P" "Description: Press 3" "* DB.20: Recipe data" > "$work/Bench.Prf"

# TCP segments per run: a loopback capture around a few runs. The same
# capture holds one run of the floor program after them: its messages must be
# the sensor's, byte for byte.
floor_message="(SPS) Press 3 - Block-Info: DB=20 / Recipe data"
segments="n/a (tshark not installed)"
wire_check="not compared (tshark not installed)"
if command -v tshark >/dev/null; then
  capture_runs=20
  # Bounded (-a duration): a capture left behind by a bench that died ends by itself.
  tshark -q -i lo -f "tcp dst port $port" -a duration:120 -w "$work/runs.pcapng" >/dev/null 2>"$work/tshark.log" &
  capture_pid=$!
  for _ in $(seq 50); do grep -q "Capturing on" "$work/tshark.log" 2>/dev/null && break; sleep 0.1; done
  if grep -q "Capturing on" "$work/tshark.log"; then
    sleep 0.5
    for _ in $(seq "$capture_runs"); do (cd "$work" && "$sensor" Bench.Prf DB=20, >/dev/null); done
    "$floor/floor" 127.0.0.1 "$port" "$floor_message" >/dev/null
    sleep 1
    kill -INT "$capture_pid"; wait "$capture_pid" 2>/dev/null || true; capture_pid=
    streams=$(tshark -r "$work/runs.pcapng" -T fields -e tcp.stream 2>/dev/null | sort -un | wc -l)
    total=$(tshark -r "$work/runs.pcapng" -Y "tcp.stream < $capture_runs" 2>/dev/null | wc -l)
    data=$(tshark -r "$work/runs.pcapng" -Y "tcp.stream < $capture_runs && tcp.len > 0" 2>/dev/null | wc -l)
    segments=$(python3 -c "print(f'{$total/$capture_runs:g} ({$data/$capture_runs:g} carrying data)')")
    tshark -r "$work/runs.pcapng" -Y "tcp.len > 0" -T fields -e tcp.stream -e tcp.payload 2>/dev/null >"$work/payloads"
    sensor_bytes=$(awk '$1 == 0 {print $2}' "$work/payloads")
    floor_bytes=$(awk -v s="$capture_runs" '$1 == s {print $2}' "$work/payloads")
    if [ "$streams" -ne $((capture_runs + 1)) ] || [ -z "$sensor_bytes" ]; then
      wire_check="not compared (the capture missed runs)"
    elif [ "$sensor_bytes" = "$floor_bytes" ]; then
      wire_check="the sensor's $(wc -l <<<"$sensor_bytes") messages, byte for byte"
    else
      printf 'bench.sh: the floor program does not send the sensor'"'"'s messages\nsensor:\n%s\nfloor:\n%s\n' \
        "$sensor_bytes" "$floor_bytes" >&2
      exit 1
    fi
  else
    kill "$capture_pid" 2>/dev/null || true; wait "$capture_pid" 2>/dev/null || true; capture_pid=
    segments="n/a (cannot capture on lo)"
    wire_check="not compared (cannot capture on lo)"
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
cc -O2 -Wall -Wextra -o "$work/run_split" "$root/scripts/bench/run_split.c"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

cd "$work"
python3 - "$sensor" "$runs" "$segments" "$work/runstat" "$floor/floor" "$floor_static" "$port" \
  "$floor_message" "$wire_check" "$work/ratios.txt" "$work/run_split" "$load_at_start" <<'PY'
import os, socket, statistics, subprocess, sys, time

sensor, runs, segments, runstat = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
floor, floor_static, port, floor_message, wire_check, ratios_file = sys.argv[5:11]
run_split, load_at_start = sys.argv[11], sys.argv[12]

# What the measuring loop runs, interleaved: one run of each per round. A
# subject added here is measured in the same loop as the others.
SUBJECTS = {
    "sensor": [sensor, "Bench.Prf", "DB=20,"],
    "true": ["/bin/true"],
    "posture": [sensor, "--posture", "Bench.Prf", "DB=20,"],
    "floor": [floor, "127.0.0.1", port, floor_message],
}
if floor_static:
    SUBJECTS["floor-static"] = [floor_static, "127.0.0.1", port, floor_message]

def measure(argv):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run."""
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {argv[0]} failed")
    return float(wall), float(cpu), int(rss)

check = subprocess.run(SUBJECTS["sensor"], capture_output=True)
if b"<Error>" in check.stdout or b"Block-Info: DB=20 / Recipe data" not in check.stdout:
    sys.exit("bench.sh: the sensor's run against the simulator failed:\n" + check.stdout.decode(errors="replace"))
document = check.stdout

# The floor programs write the sensor's document, byte for byte.
for name in ("floor", "floor-static"):
    if name in SUBJECTS and subprocess.run(SUBJECTS[name], capture_output=True).stdout != document:
        sys.exit(f"bench.sh: the {name} program's document differs from the sensor's")

# The first posture run records the baseline; the measured ones compare with it.
check = subprocess.run(SUBJECTS["posture"], capture_output=True)
if b"<Error>" in check.stdout or b"baseline recorded" not in check.stdout:
    sys.exit("bench.sh: the posture run against the simulator failed:\n" + check.stdout.decode(errors="replace"))

# The programs split at main: the sensor and the floor programs.
SPLIT = [name for name in ("sensor", "floor", "floor-static") if name in SUBJECTS]

def main_offset(program):
    """main's address in the program's file, as nm gives it."""
    listing = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == "main":
            return fields[0]
    sys.exit(f"bench.sh: no symbol main in {program}")

OFFSETS = {name: main_offset(SUBJECTS[name][0]) for name in SPLIT}

def split(name, mode="time"):
    """time: microseconds before and after main, page faults before main and
    in all; count: system calls before main and in all."""
    fields = subprocess.run([run_split, mode, OFFSETS[name]] + SUBJECTS[name], capture_output=True, text=True,
                            check=True).stdout.split()
    if int(fields[-1]) != 0:
        sys.exit(f"bench.sh: {name} failed when split at main")
    return [float(x) for x in fields[:-1]]

samples = {name: [] for name in SUBJECTS}
splits = {name: [] for name in SPLIT}
for _ in range(5):  # warm caches
    for argv in SUBJECTS.values():
        measure(argv)
for _ in range(runs):  # the same loop for all, interleaved
    for name, argv in SUBJECTS.items():
        samples[name].append(measure(argv))
    for name in SPLIT:
        splits[name].append(split(name))
calls = {name: [split(name, "count") for _ in range(20)] for name in SPLIT}

WALL, CPU, RSS = 0, 1, 2

def spread(name, index):
    ordered = sorted(x[index] for x in samples[name])
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return statistics.median(ordered), pick(0.10), pick(0.90)

def ms(name, index=WALL):
    v = spread(name, index)
    return f"{v[0] * 1000:.2f} ms ({v[1] * 1000:.2f}-{v[2] * 1000:.2f})"

def ratio(name, other, index=WALL):
    below = spread(other, index)[0]
    return spread(name, index)[0] / below if below else float("inf")

# One function per row of the table.

def sensor_and_true_row(title, index, scale, unit, digits):
    def row():
        fmt = lambda v: f"{v[0] * scale:.{digits}f} {unit} ({v[1] * scale:.{digits}f}-{v[2] * scale:.{digits}f})"
        return f"| {title} | {fmt(spread('sensor', index))} | {fmt(spread('true', index))} | {ratio('sensor', 'true', index):.2f} |"
    return row

def posture_row():
    return (f"| wall time, posture run (--posture) | {ms('posture')} | full run: {ms('sensor')} "
            f"| {ratio('posture', 'sensor'):.2f} to the full run |")

def floor_row():
    return (f"| wall time, floor program (exchange in a shared library) | {ms('floor')} | full run: {ms('sensor')} "
            f"| full run {ratio('sensor', 'floor'):.2f} x the floor (target at most 1.15) |")

def static_floor_row():
    if "floor-static" not in samples:
        return "| wall time, floor program linked -static | n/a (no static C library) | | |"
    return (f"| wall time, floor program linked -static | {ms('floor-static')} | full run: {ms('sensor')} "
            f"| full run {ratio('sensor', 'floor-static'):.2f} x the static floor |")

def split_rows():
    """Before and after main, the sensor next to the floor programs: medians
    of the times (each run stopped once at main, so both halves carry the
    stop), means of the page faults, medians of the system calls."""
    def cell(name):
        t = splits[name]
        before = statistics.median(x[0] for x in t)
        after = statistics.median(x[1] for x in t)
        faults_before = statistics.mean(x[2] for x in t)
        faults = statistics.mean(x[3] for x in t)
        c = calls[name]
        return (f"{before:.0f} / {after:.0f} us", f"{faults_before:.1f} / {faults:.1f}",
                f"{statistics.median(x[0] for x in c):.0f} / {statistics.median(x[1] for x in c):.0f}")
    rows = []
    titles = ("time before / after main (stopped at main)", "page faults before main / in all",
              "system calls before main / in all")
    sensor_cells = cell("sensor")
    for index, title in enumerate(titles):
        others = "; ".join(f"{name}: {cell(name)[index]}" for name in SPLIT if name != "sensor")
        rows.append(f"| {title} | {sensor_cells[index]} | {others} | |")
    return "\n".join(rows)

def segments_row():
    return f"| TCP segments the client sends per run | {segments} | floor program: {wire_check} | |"

def parallel_row():
    """50 sensor processes at a time against the one simulator."""
    parallel, total = 50, max(500, runs)
    started = done = failures = 0
    running = {}
    begin = time.perf_counter()
    while done < total:
        while len(running) < parallel and started < total:
            out = open(f"parallel-{started % parallel}-{started}.out", "wb")
            process = subprocess.Popen(SUBJECTS["sensor"], stdout=out)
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
    return f"| runs per second, 50 parallel processes | {rate:.0f} ({failures} of {total} failed) | | |"

def give_up_row():
    """An address that never answers: a loopback listener whose accept queue
    is full, so the kernel drops every further SYN."""
    listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(0)
    blackhole = listener.getsockname()[1]
    filler = socket.create_connection(("127.0.0.1", blackhole))
    with open("Blackhole.Prf", "w", newline="") as profile:
        profile.write(f"IP-Addr....: 127.0.0.1:{blackhole}\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nDescription: x\r\n")
    start = time.perf_counter()
    gave_up = subprocess.run([sensor, "Blackhole.Prf", "DB=20,"], capture_output=True)
    give_up = time.perf_counter() - start
    filler.close(); listener.close()
    if b"<Error>1</Error>" not in gave_up.stdout:
        sys.exit("bench.sh: the run against the silent address did not report an error")
    return f"| give-up time, address that never answers | {give_up:.2f} s | | |"

ROWS = [
    sensor_and_true_row("wall time", WALL, 1000, "ms", 2),
    sensor_and_true_row("CPU time (user + system)", CPU, 1000, "ms", 2),
    sensor_and_true_row("peak RSS", RSS, 1 / 1024, "MiB", 2),
    posture_row,
    floor_row,
    static_floor_row,
    split_rows,
    segments_row,
    parallel_row,
    give_up_row,
]
lines = [row() for row in ROWS]

def paired(name, other, index=WALL):
    """The median of the ratios of runs of the same round: steadier than the
    ratio of medians when the machine's speed drifts."""
    return statistics.median(a[index] / b[index] for a, b in zip(samples[name], samples[other]) if b[index] > 0)

def ratio_text(other):
    return (f"{ratio('sensor', other):.2f} (paired runs {paired('sensor', other):.2f}; "
            f"CPU time {ratio('sensor', other, CPU):.2f})")

cpu = open("/proc/cpuinfo").read().split("model name")[1].split(":", 1)[1].split("\n")[0].strip()
load = open("/proc/loadavg").read().split()[:3]
print(f"Measured {time.strftime('%Y-%m-%d')} on {os.cpu_count()} x {cpu}, load average {load_at_start} at the start, "
      f"{' '.join(load)} at the end, {runs} runs each:")
print()
print("| Figure | vondrik, full run: median (p10-p90) | /bin/true: median (p10-p90) | ratio of medians |")
print("|---|---|---|---|")
for line in lines:
    print(line)
# The three ratios follow the whole table, rows of later steps included.
with open(ratios_file, "w") as ratios:
    print("The full run's wall time as a multiple of (ratio of medians; paired runs: median of the ratios within a "
          f"round; CPU time: ratio of medians), load average {load_at_start} at the start, {' '.join(load)} at the "
          "end:", file=ratios)
    print(f"- to the floor program: {ratio_text('floor')} (target at most 1.15 on an idle machine)", file=ratios)
    print(f"- to /bin/true: {ratio_text('true')}", file=ratios)
    if "floor-static" in samples:
        print(f"- to the floor program linked -static: {ratio_text('floor-static')}", file=ratios)
PY

# The web route against plcsim's S7-1500 web model (examples/plcsim-web.conf,
# HTTPS on loopback with a certificate made here and pinned): a web posture
# run and a web health run (anonymous, state and baseline recorded first) next
# to the S7comm posture and health runs of the same rounds. Wall time and
# peak RSS; the module and its libraries are mapped by the web runs only.
web_rows() {
  if [ "$web_module" != yes ]; then
    echo "| web route | n/a (the web module is not built here) | | |"
    return 0
  fi
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/web-key.pem" -out "$work/web-cert.pem" 2>/dev/null
  start_plcsim "$work" "$build/plcsim" --config "$root/examples/plcsim-web.conf" --port 0 --web-port 0 \
    --web-cert "$work/web-cert.pem" --web-key "$work/web-key.pem"
  local pin
  pin=$(openssl x509 -in "$work/web-cert.pem" -noout -fingerprint -sha256 | cut -d= -f2)
  printf '%s\r\n' "IP-Addr....: 127.0.0.1:$plcsim_web_port" "SPS-Route..: web" "Web-TLS-Pin: $pin" \
    "Description: Press 5" >"$work/Web.Prf"
  python3 - "$sensor" "$runs" "$work/runstat" <<'PY'
import statistics, subprocess, sys

sensor, runs, runstat = sys.argv[1], int(sys.argv[2]), sys.argv[3]
SUBJECTS = {
    "web posture": [sensor, "--posture", "Web.Prf"],
    "web health": [sensor, "--health", "Web.Prf"],
    "posture": [sensor, "--posture", "Bench.Prf", "DB=20,"],
    "health": [sensor, "--health", "Health.Prf"],
}

def measure(argv):
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {' '.join(argv)} failed")
    return float(wall), int(rss)

for name in ("web posture", "web health"):
    first = subprocess.run(SUBJECTS[name], capture_output=True).stdout
    if b"<Error>" in first or (b"recorded" not in first and b"no changes" not in first and b"no new events" not in first):
        sys.exit(f"bench.sh: the {name} run against the simulator failed:\n" + first.decode(errors="replace"))

samples = {name: [] for name in SUBJECTS}
for _ in range(3):
    for argv in SUBJECTS.values():
        measure(argv)
for _ in range(max(10, runs // 4)):
    for name, argv in SUBJECTS.items():
        samples[name].append(measure(argv))

def spread(values):
    ordered = sorted(values)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return statistics.median(ordered), pick(0.10), pick(0.90)

def row(title, web, s7, index, scale, unit):
    w = spread([x[index] for x in samples[web]])
    s = spread([x[index] for x in samples[s7]])
    fmt = lambda v: f"{v[0] * scale:.2f} {unit} ({v[1] * scale:.2f}-{v[2] * scale:.2f})"
    return f"| {title} | {fmt(w)} | S7comm {s7} run: {fmt(s)} | {w[0] / s[0]:.2f} to the S7comm run |"

print(row("wall time, web posture run (--route=web --posture, 2 POSTs)", "web posture", "posture", 0, 1000, "ms"))
print(row("peak RSS, web posture run", "web posture", "posture", 1, 1 / 1024, "MiB"))
print(row("wall time, web health run (--route=web --health, 3 POSTs, 56 entries)", "web health", "health", 0, 1000,
          "ms"))
print(row("peak RSS, web health run", "web health", "health", 1, 1 / 1024, "MiB"))
PY
}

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
  python3 - "$sensor" "$runs" "$work/runstat" <<'PY'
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
web_rows

# A program watch of 300 blocks against a simulator that answers each request
# after 5 ms, with two jobs granted next to one: both wall times, blocks per
# second, their ratio and peak RSS (scripts/bench/program_watch.py). A run
# takes a second or two: fewer rounds than the other rows.
program_row() {
  python3 - "$sensor" "$build/plcsim" "$work/runstat" "$runs" "$work/program" "$root/scripts/bench" <<'PY'
import sys

sensor, plcsim, runstat, runs, workdir = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, sys.argv[6])
from program_watch import program_rows

for line in program_rows(sensor, plcsim, runstat, max(3, min(10, runs // 20)), workdir):
    print(line)
PY
}
program_row

# A content watch (--program --content) of 300 blocks of a real program's
# size mix, each answer after 5 ms (scripts/bench/content_watch.py): the
# first full read, one run at the default round-trip budget, the runs a full
# pass takes, and peak RSS. About a minute.
content_row() {
  python3 - "$sensor" "$build/plcsim" "$work/runstat" "$work/content" "$root/scripts/bench" <<'PY'
import sys

sensor, plcsim, runstat, workdir = sys.argv[1:5]
sys.path.insert(0, sys.argv[5])
from content_watch import content_rows

for line in content_rows(sensor, plcsim, runstat, workdir):
    print(line)
PY
}
content_row

echo
cat "$work/ratios.txt"
