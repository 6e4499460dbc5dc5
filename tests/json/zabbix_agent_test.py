#!/usr/bin/python3
"""The Zabbix template and its agent configuration in Debian's real Zabbix
agent (zabbix-agent, 6.0): the agent runs in the foreground with the shipped
packaging/collectors/zabbix-agent-vondrik.conf (only the program's path and its
directory changed to this test's), a small client asks it for each master
item of packaging/collectors/zabbix-vondrik-template.yaml through the agent's
passive-check protocol, and every JSONPath of the template's dependent items
is applied to the document the agent returned, with Debian's
python3-jsonpath-rw.

    zabbix_agent_test.py BUILD_DIR

Each check runs twice against its own plcsim (the first run records what the
check keeps), and once against a port that refuses: the state item must be
there in every document, a channel item wherever the check gave the channel.

The passive-check protocol, as Zabbix's documentation gives it ("Zabbix
agent protocol", "Header"): the client connects, sends the item key (in 6.0
as plain data behind the header) and reads one answer to the end of the
connection. Both carry the header "ZBXD", a flags byte (0x01: the Zabbix
protocol), the data's length as 4 bytes little endian and 4 reserved bytes
(the uncompressed length when flag 0x02 is set). An item the agent cannot
give answers "ZBX_NOTSUPPORTED", a NUL and the reason.
"""
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import jsonschema
import yaml
from jsonpath_rw import parse as jsonpath_parse

from collector_support import documented_verbatim, CHECKS, INSTALLED_DIRECTORY, INSTALLED_PROGRAM, COLLECTORS, ROOT, SCHEMA, Simulators, \
    refused_address

AGENT = "/usr/sbin/zabbix_agentd"
# The JSONPath forms the template keeps to: "$" and plain member names, which
# Zabbix's own JSONPath and jsonpath-rw read alike.
PLAIN_PATH = re.compile(r"^\$(\.[a-z][a-z0-9_]*)+$")
HEADER = struct.Struct("<4sBII")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def free_agent_port():
    """A free loopback port the agent takes: its ListenPort lies within
    1024..32767, below Linux's ephemeral range, so one is tried at random."""
    for _ in range(200):
        port = random.randint(20000, 32767)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port for the agent in 20000..32767")


def passive_check(port, key, timeout):
    """The agent's answer for key: (value, seconds it took)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        data = key.encode("utf-8")
        connection.sendall(HEADER.pack(b"ZBXD", 0x01, len(data), 0) + data)
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            answer += chunk
    elapsed = time.monotonic() - started
    if len(answer) < HEADER.size:
        raise RuntimeError(f"{key}: answer of {len(answer)} bytes, no header")
    protocol, flags, length, reserved = HEADER.unpack_from(answer)
    if protocol != b"ZBXD" or flags != 0x01:
        raise RuntimeError(f"{key}: header {protocol!r} flags {flags:#x}")
    body = answer[HEADER.size:]
    if len(body) != length:
        raise RuntimeError(f"{key}: {len(body)} bytes after a header that says {length}")
    if body.startswith(b"ZBX_NOTSUPPORTED\0"):
        raise RuntimeError(f"{key}: not supported: {body[17:].decode(errors='replace')}")
    return body.decode("utf-8"), elapsed


def template_items():
    with open(os.path.join(COLLECTORS, "zabbix-vondrik-template.yaml"), encoding="utf-8") as template_file:
        template = yaml.safe_load(template_file)["zabbix_export"]["templates"][0]
    macros = {macro["macro"]: macro["value"] for macro in template["macros"]}
    masters = [item for item in template["items"] if item.get("type", "ZABBIX_PASSIVE") == "ZABBIX_PASSIVE"]
    dependents = [item for item in template["items"] if item.get("type") == "DEPENDENT"]
    return template, macros, masters, dependents


def agent_configuration(build, scratch, port):
    """The shipped agent configuration with this test's program and
    directory, and around it what the agent needs to run here."""
    with open(os.path.join(COLLECTORS, "zabbix-agent-vondrik.conf"), encoding="utf-8") as shipped_file:
        shipped = shipped_file.read()
    for installed, here in ((INSTALLED_PROGRAM + " ", os.path.join(build, "vondrik") + " "),
                            ("-C " + INSTALLED_DIRECTORY + " ", "-C " + os.path.join(scratch, "kept") + " ")):
        if installed not in shipped:
            fail(f"zabbix-agent-vondrik.conf does not use {installed.strip()}")
        shipped = shipped.replace(installed, here)
    os.mkdir(os.path.join(scratch, "kept"))
    included = os.path.join(scratch, "vondrik.conf")
    with open(included, "w", encoding="utf-8") as included_file:
        included_file.write(shipped)
    main = os.path.join(scratch, "zabbix_agentd.conf")
    lines = [f"PidFile={scratch}/agent.pid", f"LogFile={scratch}/agent.log", "LogFileSize=0", "DebugLevel=3",
             "Server=127.0.0.1", "ListenIP=127.0.0.1", f"ListenPort={port}", "StartAgents=2",
             "Hostname=vondrik-test", f"Include={included}"]
    if os.geteuid() == 0:
        lines.append("AllowRoot=1")
    with open(main, "w", encoding="utf-8") as main_file:
        main_file.write("\n".join(lines) + "\n")
    return main, shipped


def check_agent_timeouts(shipped, masters):
    timeout = [int(value) for value in re.findall(r"^Timeout=(\d+)$", shipped, re.M)]
    if len(timeout) != 1 or not 1 <= timeout[0] <= 30:
        fail(f"zabbix-agent-vondrik.conf sets Timeout {timeout}, not once within 1..30 (Zabbix 6.0's range)")
        return 30
    parameters = dict(re.findall(r"^UserParameter=([^\[,]+)\[\*\],(.*)$", shipped, re.M))
    for master in masters:
        name = master["key"].split("[")[0]
        command = parameters.get(name)
        if command is None:
            fail(f"the template's master item {master['key']} has no UserParameter {name}[*]")
            continue
        budget = re.search(r"--timeout=(\d+) ", command)
        if not budget or int(budget.group(1)) >= timeout[0]:
            fail(f"UserParameter {name}: its --timeout is not below the agent's Timeout={timeout[0]}")
        if "--dialect=json" not in command.split():
            fail(f"UserParameter {name} does not ask for --dialect=json")
    return timeout[0]


def apply_paths(document, master, dependents, what):
    """Every dependent item of master applied to document."""
    for item in dependents:
        if item["master_item"]["key"] != master["key"]:
            continue
        steps = item["preprocessing"]
        if len(steps) != 1 or steps[0]["type"] != "JSONPATH":
            fail(f"{item['key']}: not one JSONPATH step")
            continue
        path = steps[0]["parameters"][0]
        if not PLAIN_PATH.match(path):
            fail(f"{item['key']}: {path} is not a plain member path")
            continue
        values = [match.value for match in jsonpath_parse(path).find(document)]
        names = path.split(".")[1:]
        if names[0] == "channels":
            label = names[1]
            channel = document["channels"].get(label)
            if channel is None:
                # The run gave no such channel (an error document): the item
                # must discard the missing value, not turn unsupported.
                if values:
                    fail(f"{what}: {path} selected {values} from a document without channel {label}")
                if steps[0].get("error_handler") != "DISCARD_VALUE":
                    fail(f"{item['key']}: a document without {label} makes the item unsupported")
                continue
            if not item["name"].endswith(": " + channel["name"]):
                fail(f"{item['key']} is named {item['name']!r}, the channel {channel['name']!r}")
            expected = channel[names[2]]
        else:
            expected = document[names[0]]
        if values != [expected]:
            fail(f"{what}: {path} selected {values}, not [{expected!r}]")
        elif item["value_type"] == "UNSIGNED" and not (isinstance(expected, int) and expected >= 0):
            fail(f"{what}: {path} is {expected!r}, no value for an UNSIGNED item")


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not documented_verbatim("zabbix-agent-vondrik.conf"):
        fail("docs/collectors.md does not hold packaging/collectors/zabbix-agent-vondrik.conf verbatim")
    template, macros, masters, dependents = template_items()
    scratch = tempfile.mkdtemp(prefix="vondrik-zabbix.")
    if os.geteuid() == 0:
        os.chmod(scratch, 0o755)
    simulators = Simulators(build, scratch)
    agent = None
    try:
        with open(SCHEMA, encoding="utf-8") as schema_file:
            validator = jsonschema.Draft7Validator(json.load(schema_file))
        port = free_agent_port()
        configuration, shipped = agent_configuration(build, scratch, port)
        timeout = check_agent_timeouts(shipped, masters)
        if failures:
            return 1
        controllers = {check: simulators.address(check) for check in CHECKS}
        refusing = refused_address()

        agent_output = open(os.path.join(scratch, "agent.out"), "w")
        agent = subprocess.Popen([AGENT, "-c", configuration, "-f"], stdout=agent_output, stderr=subprocess.STDOUT)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        else:
            raise RuntimeError("the agent does not listen: " + open(os.path.join(scratch, "agent.out")).read())

        checked = set()
        for master in masters:
            check = master["key"].split("[")[0].split(".")[1]
            checked.add(check)
            for what, host in (("first run", controllers[check]), ("second run", controllers[check]),
                               ("refused connection", refusing)):
                key = master["key"]
                for macro, value in dict(macros, **{"{$VONDRIK.HOST}": host}).items():
                    key = key.replace(macro, value)
                label = f"{key} ({what})"
                value, elapsed = passive_check(port, key, timeout + 5)
                if elapsed >= timeout:
                    fail(f"{label}: the agent answered after {elapsed:.1f} s, its Timeout is {timeout} s")
                document = json.loads(value)
                for error in validator.iter_errors(document):
                    fail(f"{label}: the document breaks the schema: {error.message}")
                if document["check"] != check:
                    fail(f"{label}: a document of the check {document['check']}")
                if what == "refused connection":
                    if document["state"] != "critical" or document["channels"]:
                        fail(f"{label}: {value}")
                elif document["state"] != "ok" or len(document["channels"]) < 7:
                    fail(f"{label}: {value}")
                apply_paths(document, master, dependents, label)
                print(f"ok {label}: {document['state']}, {len(document['channels'])} channels, {elapsed:.2f} s")
        if checked != set(CHECKS):
            fail(f"the template's master items cover {sorted(checked)}, not every check")
        orphans = {item["master_item"]["key"] for item in dependents} - {master["key"] for master in masters}
        if orphans:
            fail(f"dependent items of no master item: {orphans}")
    finally:
        if agent is not None:
            agent.send_signal(signal.SIGTERM)
            try:
                agent.wait(timeout=30)
            except subprocess.TimeoutExpired:
                agent.kill()
                agent.wait()
                fail("the agent did not end within 30 s of SIGTERM")
        simulators.close()
        # The agent's processes and the checks they started end with it.
        leftovers = subprocess.run(["pgrep", "-f", "--", scratch], capture_output=True, text=True).stdout.split()
        for pid in leftovers:
            fail("left running: " + subprocess.run(["ps", "-o", "args=", "-p", pid], capture_output=True,
                                                   text=True).stdout.strip())
            os.kill(int(pid), signal.SIGKILL)
        if failures and os.path.exists(os.path.join(scratch, "agent.log")):
            print(open(os.path.join(scratch, "agent.log")).read()[-3000:], file=sys.stderr)
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print(f"Zabbix agent {template['template']}: every master item answered, every JSONPath selected its value")
    return 0


if __name__ == "__main__":
    sys.exit(main())
