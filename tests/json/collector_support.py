"""What the collector tests share: the simulated controllers a check runs
against (plcsim with the examples' configurations, on free loopback ports),
a loopback address that refuses, and a shipped command line changed to run
this test's build against them."""
import os
import socket
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COLLECTORS = os.path.join(ROOT, "packaging", "collectors")
SCHEMA = os.path.join(ROOT, "packaging", "json", "vondrik-result.schema.json")
CHECKS = ("flags", "posture", "health", "program")
# The example configuration each check's controller is simulated with.
SIMULATOR_CONFIG = {"flags": "plcsim.conf", "posture": "plcsim.conf", "health": "plcsim-health.conf",
                    "program": "plcsim-program.conf"}
INSTALLED_PROGRAM = "/usr/bin/vondrik"
INSTALLED_DIRECTORY = "/var/lib/vondrik"


class Simulators:
    """One plcsim per example configuration, started on demand, stopped by
    close()."""

    def __init__(self, build, scratch):
        self.build = build
        self.scratch = scratch
        self.processes = []
        self.addresses = {}

    def address(self, check):
        config = SIMULATOR_CONFIG[check]
        if config not in self.addresses:
            self.addresses[config] = self._start(os.path.join(ROOT, "examples", config))
        return self.addresses[config]

    def _start(self, config):
        out = open(os.path.join(self.scratch, os.path.basename(config) + ".port"), "w+")
        process = subprocess.Popen([os.path.join(self.build, "plcsim"), "--config", config, "--port", "0"],
                                   stdout=out, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        for _ in range(100):
            out.seek(0)
            line = out.readline()
            if line.endswith("\n"):
                return f"127.0.0.1:{int(line)}"
            time.sleep(0.1)
        raise RuntimeError("plcsim printed no port for " + config)

    def close(self):
        for process in self.processes:
            process.terminate()
            process.wait()


def refused_address():
    """A loopback port nothing listens on (bound and closed again)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"127.0.0.1:{probe.getsockname()[1]}"


def check_of(words):
    """The check a vondrik command line makes."""
    return next((word[2:] for word in words if word in ("--posture", "--health", "--program")), "flags")


def localized(words, build, address, kept, extra=()):
    """The shipped command line (a list of words) run here: this build's
    program, the simulated controller after -H, the scratch directory after
    -C; extra words after the program. None when the command line is not
    the installed program with -H and -C as the packages ship it."""
    if not words or words[0] != INSTALLED_PROGRAM or "-H" not in words[:-1] or "-C" not in words[:-1]:
        return None
    changed = [os.path.join(build, "vondrik"), *extra]
    for index in range(1, len(words)):
        before = words[index - 1]
        if before == "-H":
            changed.append(address)
        elif before == "-C":
            if words[index] != INSTALLED_DIRECTORY:
                return None
            changed.append(kept)
        else:
            changed.append(words[index])
    return changed


def documented_verbatim(name):
    """True when docs/collectors.md holds packaging/collectors/NAME as it
    stands, so that what an admin copies from the page is what was tested."""
    with open(os.path.join(COLLECTORS, name), encoding="utf-8") as shipped, \
            open(os.path.join(ROOT, "docs", "collectors.md"), encoding="utf-8") as page:
        return shipped.read() in page.read()
