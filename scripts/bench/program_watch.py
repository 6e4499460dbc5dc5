"""The program watch's rows of scripts/bench.sh: a program of 300 blocks
read against plcsim answering each request 5 ms after it arrived, once with
one job granted and once with two, interleaved round by round. Prints the
wall time of both runs, the blocks read per second, their ratio (two jobs
must take at most 0.6 times as long as one) and the peak RSS (under 8 MiB).

    program_rows(sensor, plcsim, runstat, rounds, workdir) -> table lines

Also runnable on its own:

    python3 scripts/bench/program_watch.py SENSOR PLCSIM RUNSTAT [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import tempfile

BLOCKS = 300
ANSWER_DELAY_MS = 5
TARGET_RATIO = 0.6
TARGET_RSS_MIB = 8

# 300 user blocks (OB 1, FB 1-10, FC 1-200, DB 1-80, SDB 0-8) and the 78
# SFCs and 15 SFBs of a CPU's firmware, whose lists only are read.
PROGRAM = """clock host
block OB 1 lang=2 mc7=212 load=332
blocks FB 1-10 author=ACME family=LINE3 version=0x12
blocks FC 1-200 author=ACME family=LINE3 version=0x10
blocks DB 1-80 author=ACME family=LINE3
blocks SDB 0-8 flags=0x02 security=0x80000000 author="STEP 7  "
blocks SFC 0-77 author=SIMATIC version=0x10
blocks SFB 0-14 author=SIMATIC version=0x10
answer-delay {delay}
jobs {jobs}
"""


def _start_plcsim(plcsim, config):
    process = subprocess.Popen([plcsim, "--config", config, "--port", "0"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    port = process.stdout.readline().strip()
    if not port.isdigit():
        process.kill()
        sys.exit(f"bench.sh: plcsim did not start with {config}")
    return process, port


def _measure(runstat, argv):
    """Wall seconds, CPU seconds and peak RSS (KiB) of one run."""
    wall, cpu, rss, code = subprocess.run([runstat] + argv, capture_output=True, check=True).stdout.split()
    if int(code) != 0:
        sys.exit(f"bench.sh: {' '.join(argv)} failed")
    return float(wall), float(cpu), int(rss)


def _spread(values):
    ordered = sorted(values)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return statistics.median(ordered), pick(0.10), pick(0.90)


def program_rows(sensor, plcsim, runstat, rounds, workdir):
    os.makedirs(workdir, exist_ok=True)
    simulators = []
    subjects = {}
    try:
        for jobs in (1, 2):
            config = os.path.join(workdir, f"program-{jobs}.conf")
            with open(config, "w") as out:
                out.write(PROGRAM.format(delay=ANSWER_DELAY_MS, jobs=jobs))
            process, port = _start_plcsim(plcsim, config)
            simulators.append(process)
            profile = f"Program{jobs}.Prf"
            with open(os.path.join(workdir, profile), "w", newline="") as out:
                out.write(f"IP-Addr....: 127.0.0.1:{port}\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"
                          f"SPS-Type...: S7 - 300\r\nDescription: Line {jobs}\r\n")
            argv = [sensor, "-C", workdir, "--program", "--dialect=context", profile]
            # The first run records the baseline; the measured ones compare with it.
            for expected in (b"baseline recorded, 300 blocks", b"no changes, 300 blocks"):
                check = subprocess.run(argv, capture_output=True)
                if expected not in check.stdout:
                    sys.exit("bench.sh: the program watch against the simulator failed:\n" +
                             check.stdout.decode(errors="replace"))
            subjects[jobs] = argv
        samples = {jobs: [] for jobs in subjects}
        for _ in range(rounds):  # interleaved, as the other rows
            for jobs, argv in subjects.items():
                samples[jobs].append(_measure(runstat, argv))
    finally:
        for process in simulators:
            process.kill()
            process.wait()

    def wall(jobs):
        return _spread([s[0] for s in samples[jobs]])

    def ms(v):
        return f"{v[0] * 1000:.0f} ms ({v[1] * 1000:.0f}-{v[2] * 1000:.0f})"

    one, two = wall(1), wall(2)
    ratio = two[0] / one[0] if one[0] else float("inf")
    paired = statistics.median(b[0] / a[0] for a, b in zip(samples[1], samples[2]) if a[0] > 0)
    rss = _spread([s[2] / 1024 for s in samples[1] + samples[2]])
    title = f"program watch, {BLOCKS} blocks, answers after {ANSWER_DELAY_MS} ms"
    return [
        f"| wall time, {title}, 2 jobs granted | {ms(two)}, {BLOCKS / two[0]:.0f} blocks/s "
        f"| 1 job: {ms(one)}, {BLOCKS / one[0]:.0f} blocks/s "
        f"| {ratio:.2f} to 1 job (paired runs {paired:.2f}; target at most {TARGET_RATIO}) |",
        f"| peak RSS, {title} | {rss[0]:.2f} MiB ({rss[1]:.2f}-{rss[2]:.2f}) | | target under {TARGET_RSS_MIB} MiB |",
    ]


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    with tempfile.TemporaryDirectory() as workdir:
        for line in program_rows(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]),
                                 os.path.abspath(sys.argv[3]), rounds, workdir):
            print(line)
