#!/usr/bin/python3
"""packaging/collectors/home-assistant-vondrik.yaml through Home Assistant's
command_line sensor rule, re-implemented from its published source
(homeassistant/components/command_line; Debian packages no Home Assistant):
each sensor's command is run (the program, -H and -C changed to this test's)
against plcsim over loopback, and its output read as the sensor reads it.

    home_assistant_test.py BUILD_DIR

The rule: the command runs through the shell within command_timeout; an exit
code other than 0 logs "Command failed" and leaves the sensor without a
value. The output, stripped, is parsed as JSON for json_attributes: when it
is an object, each listed key it has becomes an attribute. value_template is
rendered (Jinja2) with value (the text) and value_json (the parsed JSON); its
result is the state, which Home Assistant keeps only up to 255 characters.
Its recorder does not store attributes beyond 16 KiB.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import jinja2
import yaml

from collector_support import documented_verbatim, CHECKS, COLLECTORS, ROOT, Simulators, check_of, localized, refused_address

STATES = {"ok", "warning", "critical", "unknown"}
MOST_ATTRIBUTE_BYTES = 16384
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def sensor_reading(sensor, command):
    """(state, attributes) as the command_line sensor takes them; None when
    the command fails."""
    started = time.monotonic()
    result = subprocess.run(shlex.join(command), shell=True, capture_output=True,
                            timeout=sensor.get("command_timeout", 15))
    if time.monotonic() - started >= sensor.get("command_timeout", 15):
        fail(f"{sensor['name']}: the command ran past its command_timeout")
    if result.returncode != 0:
        fail(f"{sensor['name']}: Command failed (with return code {result.returncode})")
        return None
    value = result.stdout.strip().decode("utf-8")
    json_dict = json.loads(value)
    attributes = {}
    if isinstance(json_dict, dict):
        attributes = {key: json_dict[key] for key in sensor.get("json_attributes", []) if key in json_dict}
    else:
        fail(f"{sensor['name']}: JSON result was not a dictionary")
    template = jinja2.Environment(undefined=jinja2.StrictUndefined).from_string(sensor["value_template"])
    return template.render(value=value, value_json=json_dict), attributes, json_dict


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not documented_verbatim("home-assistant-vondrik.yaml"):
        fail("docs/collectors.md does not hold packaging/collectors/home-assistant-vondrik.yaml verbatim")
    with open(os.path.join(COLLECTORS, "home-assistant-vondrik.yaml"), encoding="utf-8") as configuration_file:
        entries = yaml.safe_load(configuration_file)["command_line"]
    scratch = tempfile.mkdtemp(prefix="vondrik-home-assistant.")
    simulators = Simulators(build, scratch)
    checked = set()
    try:
        refused = refused_address()
        for entry in entries:
            sensor = entry["sensor"]
            words = shlex.split(sensor["command"])
            check = check_of(words)
            checked.add(check)
            kept = os.path.join(scratch, check)
            os.mkdir(kept)
            for what, address, extra in (("first run", simulators.address(check), ()),
                                         ("second run", simulators.address(check), ()),
                                         ("refused connection", refused, ()),
                                         ("refused command line", simulators.address(check), ("--no-such-option",))):
                label = f"{sensor['name']} ({what})"
                command = localized(words, build, address, kept, extra)
                if command is None:
                    fail(f"{sensor['command']}: not /usr/bin/vondrik with -H and -C /var/lib/vondrik")
                    break
                reading = sensor_reading(sensor, command)
                if reading is None:
                    continue
                state, attributes, document = reading
                if state != document["state"] or state not in STATES or len(state) > 255:
                    fail(f"{label}: state {state!r}")
                missing = [key for key in sensor["json_attributes"] if key not in attributes]
                if missing:
                    fail(f"{label}: attributes {missing} not in the document")
                if len(json.dumps(attributes)) > MOST_ATTRIBUTE_BYTES:
                    fail(f"{label}: attributes of more than {MOST_ATTRIBUTE_BYTES} bytes")
                expected = {"first run": "ok", "second run": "ok", "refused connection": "critical",
                            "refused command line": "unknown"}[what]
                if state != expected:
                    fail(f"{label}: state {state}, not {expected}: {document['message']}")
                print(f"ok {label}: {state}, {len(attributes.get('channels', {}))} channels")
        if checked != set(CHECKS):
            fail(f"the sensors cover {sorted(checked)}, not every check")
    finally:
        simulators.close()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("Home Assistant command_line: every sensor's state and attributes read")
    return 0


if __name__ == "__main__":
    sys.exit(main())
