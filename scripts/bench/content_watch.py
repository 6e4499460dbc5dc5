"""The content watch's rows of scripts/bench.sh: --program --content against
plcsim with 300 user blocks of the sizes of a real program (the 17 user
blocks of the public captures, 102 to 10 486 bytes, in turn; about 3 250
round trips at PDU 240), one job granted, each answer 5 ms after its
request. Prints the first full read (the run that records the baseline with
every block's hash), the wall time of one run at the default budget of
1 000 round trips, how many such runs a full pass over the 300 blocks takes
(runs until every block was read again), and the peak RSS (under 8 MiB).

    content_rows(sensor, plcsim, runstat, workdir) -> table lines

Also runnable on its own:

    python3 scripts/bench/content_watch.py SENSOR PLCSIM RUNSTAT
"""

import os
import statistics
import subprocess
import sys
import tempfile

BLOCKS = 300
ANSWER_DELAY_MS = 5
PART = 240 - 18
SIZES = [102, 102, 126, 140, 144, 166, 186, 216, 332, 334, 398, 500, 1094, 3004, 5364, 8960, 10486]
TARGET_RSS_MIB = 8
MOST_RUNS = 12


def _config():
    lines = ["clock host", f"answer-delay {ANSWER_DELAY_MS}", "jobs 1"]
    for number in range(1, BLOCKS + 1):
        size = SIZES[(number - 1) % len(SIZES)]
        lines.append(f"block FC {number} mc7={size - 92} sbb=20 load={size}")
    return "\n".join(lines) + "\n"


def _round_trips():
    return sum(2 + -(-SIZES[(n - 1) % len(SIZES)] // PART) for n in range(1, BLOCKS + 1))


def _measure(runstat, argv):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run."""
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {' '.join(argv)} failed")
    return float(wall), float(cpu), int(rss)


def _read_times(state):
    """The read= time of every block in the content state."""
    times = {}
    with open(state) as text:
        for line in text:
            fields = line.split()
            if len(fields) == 4 and fields[2].startswith("read="):
                times[(fields[0], fields[1])] = fields[2][5:]
    return times


def content_rows(sensor, plcsim, runstat, workdir):
    os.makedirs(workdir, exist_ok=True)
    config = os.path.join(workdir, "content.conf")
    with open(config, "w") as out:
        out.write(_config())
    process = subprocess.Popen([plcsim, "--config", config, "--port", "0"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        port = process.stdout.readline().strip()
        if not port.isdigit():
            sys.exit(f"bench.sh: plcsim did not start with {config}")
        with open(os.path.join(workdir, "Content.Prf"), "w", newline="") as out:
            out.write(f"IP-Addr....: 127.0.0.1:{port}\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"
                      f"SPS-Type...: S7 - 300\r\nDescription: Line 1\r\n")
        argv = [sensor, "-C", workdir, "--program", "--content", "--dialect=context", "Content.Prf"]
        check = subprocess.run(argv, capture_output=True)
        if b"content hashes recorded: 300 blocks" not in check.stdout:
            sys.exit("bench.sh: the first content run against the simulator failed:\n" +
                     check.stdout.decode(errors="replace"))
        os.remove(os.path.join(workdir, "Content.Program.Baseline"))
        os.remove(os.path.join(workdir, "Content.Content.State"))
        first = _measure(runstat, argv)
        state = os.path.join(workdir, "Content.Content.State")
        recorded = _read_times(state)
        runs = []
        while len(runs) < MOST_RUNS:
            runs.append(_measure(runstat, argv))
            now = _read_times(state)
            if all(now[key] != recorded[key] for key in recorded):
                break
        passed = all(_read_times(state)[key] != recorded[key] for key in recorded)
    finally:
        process.kill()
        process.wait()

    def spread(values):
        ordered = sorted(values)
        pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
        return statistics.median(ordered), pick(0.10), pick(0.90)

    wall = spread([r[0] for r in runs])
    rss = max(r[2] for r in runs + [first]) / 1024
    title = f"content watch, {BLOCKS} blocks of the real size mix, answers after {ANSWER_DELAY_MS} ms, PDU 240"
    pass_text = f"{len(runs)} runs" if passed else f"not within {MOST_RUNS} runs"
    return [
        f"| wall time, {title}, one run at the default budget (1000 round trips) "
        f"| {wall[0] * 1000:.0f} ms ({wall[1] * 1000:.0f}-{wall[2] * 1000:.0f}) "
        f"| full pass: {pass_text} | target: a pass in at most 4 runs |",
        f"| wall time, {title}, first full read (every block, about {_round_trips()} round trips) "
        f"| {first[0] * 1000:.0f} ms | | |",
        f"| peak RSS, {title} | {rss:.2f} MiB (largest of {len(runs) + 1} runs) | | target under {TARGET_RSS_MIB} MiB |",
    ]


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as workdir:
        for line in content_rows(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                                 os.path.abspath(sys.argv[3]), workdir):
            print(line)
