#!/usr/bin/python3
"""packaging/collectors/telegraf-vondrik-json.conf through Telegraf's json_v2
rule, re-implemented here from Telegraf's published source (Debian packages
no Telegraf): each [[inputs.exec]] command of the configuration is run as the
exec input would run it (the program, -H and -C changed to this test's)
against plcsim over loopback, and its output parsed as json_v2 parses it.

    telegraf_json_v2_test.py BUILD_DIR

The rule, as plugins/parsers/json_v2/parser.go and plugins/inputs/exec/exec.go
have it:
- exec: a command that exits with any code but 0 gives an error and no
  metric (only the nagios format is parsed despite the exit code);
- json_v2: per [[json_v2]] block the measurement is measurement_name; each
  field and tag takes gjson.Get(document, path); a path that does not exist
  is an error that drops the whole document ("the path ... doesn't exist"),
  unless the field or tag is optional, when it is left out; a path that
  selects an object is ignored; the name is rename, else the path's last
  dotted word; tags become strings; a field's value is converted to its
  type: "int" takes a JSON number (its integer part), a JSON string that
  parses as a base-10 integer (else an error) or a boolean as 0/1, "string"
  keeps a string and formats a number; a JSON null is an error ("unknown
  format"); the tags' metrics and the fields' are joined into one metric
  when each gives one.
Paths are GJSON paths; the configuration keeps to plain dotted key names,
which this test resolves as GJSON does (member by member through objects)
and refuses every other form (wildcards, "#", "|", "@", escapes, indexes).
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib

from collector_support import documented_verbatim, CHECKS, COLLECTORS, ROOT, Simulators, check_of, localized, refused_address

CONFIGURATION = os.path.join(COLLECTORS, "telegraf-vondrik-json.conf")
PLAIN_DOTTED = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*$")
MISSING = object()
failures = []


class ParseError(Exception):
    """What makes json_v2 drop the whole document."""


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def gjson_get(document, path):
    """gjson.Get for a plain dotted path: MISSING where it does not exist."""
    if not PLAIN_DOTTED.match(path):
        raise ValueError(f"path {path!r} is not a plain dotted path")
    value = document
    for name in path.split("."):
        if not isinstance(value, dict) or name not in value:
            return MISSING
        value = value[name]
    return value


def convert(value, desired, name):
    if value is None:
        raise ParseError(f"unknown format '<nil>' for field '{name}'")
    if isinstance(value, bool):
        if desired in ("int", "uint"):
            return int(value)
        if desired == "string":
            return "true" if value else "false"
        return value
    if isinstance(value, str):
        if desired in ("int", "uint"):
            if not re.fullmatch(r"[+-]?[0-9]+" if desired == "int" else r"\+?[0-9]+", value):
                raise ParseError(f"unable to convert field '{name}' to type {desired}")
            return int(value)
        if desired == "float":
            return float(value)
        return value
    if isinstance(value, (int, float)):
        if desired in ("int", "uint"):
            return int(value)
        if desired == "string":
            return str(value)
        return value
    raise ParseError(f"unknown format '{type(value).__name__}' for field '{name}'")


def json_v2(blocks, output):
    """The metrics json_v2 makes of output: a list of (measurement, tags,
    fields); ParseError when it drops the document."""
    try:
        document = json.loads(output)
    except json.JSONDecodeError as error:
        raise ParseError(f"invalid JSON provided, unable to parse: {error}")
    metrics = []
    for block in blocks:
        for key in block:
            if key not in ("measurement_name", "field", "tag"):
                raise ValueError(f"json_v2 setting {key} is outside what this test re-implements")
        measurement = block.get("measurement_name", "exec")
        parts = {}
        for kind in ("tag", "field"):
            values = {}
            for data in block.get(kind, []):
                for key in data:
                    if key not in ("path", "rename", "type", "optional"):
                        raise ValueError(f"json_v2 {kind} setting {key} is outside what this test re-implements")
                path = data.get("path", "")
                if not path:
                    raise ParseError("GJSON path is required")
                value = gjson_get(document, path)
                if value is MISSING:
                    if data.get("optional", False):
                        continue
                    raise ParseError(f"the path {path!r} doesn't exist")
                if isinstance(value, dict):
                    continue  # "Found object in the path ..., ignoring it"
                if isinstance(value, list):
                    raise ValueError(f"path {path} selects an array, which this test does not re-implement")
                name = data.get("rename") or path.split(".")[-1]
                values[name] = convert(value, "string" if kind == "tag" else data.get("type", ""), name)
            parts[kind] = values
        if parts["tag"] or parts["field"]:
            metrics.append((measurement, parts["tag"], parts["field"]))
    return metrics


def seconds(text):
    match = re.fullmatch(r"([0-9]+)(s|m)", text)
    if not match:
        raise ValueError(f"duration {text!r}")
    return int(match.group(1)) * (60 if match.group(2) == "m" else 1)


def run_command(command, timeout):
    """The exec input's run: its output, or None (an error) for an exit code
    other than 0."""
    started = time.monotonic()
    result = subprocess.run(command, capture_output=True, timeout=timeout + 5)
    elapsed = time.monotonic() - started
    if elapsed >= timeout:
        fail(f"{' '.join(command)}: took {elapsed:.1f} s, the input's timeout is {timeout} s")
    if result.returncode != 0:
        fail(f"{' '.join(command)}: exit code {result.returncode}: exec drops its output")
        return None
    return result.stdout.decode("utf-8")


def self_test():
    """The rule refuses what it must, so that a configuration that leaves
    the plain form or selects nothing cannot pass."""
    for path in ("channels.*.value", "channels.#", "channels|@pretty", "channels.flag\\.0", "errors.0.text",
                 "channels..value", ""):
        try:
            gjson_get({}, path)
            fail(f"the path {path!r} was not refused")
        except ValueError:
            pass
    document = '{"a":{"b":1},"s":"x","n":null}'
    for block, expected in (
            ({"field": [{"path": "a.c", "type": "int"}]}, ParseError),
            ({"field": [{"path": "s", "type": "int"}]}, ParseError),
            ({"field": [{"path": "n", "type": "int"}]}, ParseError),
            ({"field": [{"path": "a.c", "type": "int", "optional": True}, {"path": "a.b", "type": "int"}]},
             [("exec", {}, {"b": 1})]),
            ({"field": [{"path": "a", "type": "int"}]}, [])):
        try:
            result = json_v2([block], document)
        except ParseError:
            result = ParseError
        if result != expected:
            fail(f"the re-implemented rule made {result} of {block}, not {expected}")


def main():
    build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not documented_verbatim("telegraf-vondrik-json.conf"):
        fail("docs/collectors.md does not hold packaging/collectors/telegraf-vondrik-json.conf verbatim")
    self_test()
    with open(CONFIGURATION, "rb") as configuration_file:
        inputs = tomllib.load(configuration_file)["inputs"]["exec"]
    scratch = tempfile.mkdtemp(prefix="vondrik-telegraf.")
    simulators = Simulators(build, scratch)
    checked = set()
    try:
        refused = refused_address()
        for entry in inputs:
            if entry.get("data_format") != "json_v2" or len(entry.get("commands", [])) != 1:
                fail(f"an [[inputs.exec]] that is not one command in json_v2: {entry}")
                continue
            command = entry["commands"][0]
            if re.search(r"[\"'\\$`]", command):
                fail(f"{command}: quotes, escapes or expansions, which Telegraf's splitting reads otherwise")
                continue
            words = shlex.split(command)
            blocks = entry["json_v2"]
            timeout = seconds(entry.get("timeout", "5s"))
            if seconds(entry.get("interval", "10s")) <= timeout:
                fail(f"{command}: its interval is not longer than its timeout")
            check = check_of(words)
            checked.add(check)
            expected_measurement = "vondrik_" + check
            kept = os.path.join(scratch, check)
            os.mkdir(kept)
            runs = (("first run", simulators.address(check), ()), ("second run", simulators.address(check), ()),
                    ("refused connection", refused, ()),
                    ("refused command line", simulators.address(check), ("--no-such-option",)))
            for what, address, extra in runs:
                label = f"{check} ({what})"
                run = localized(words, build, address, kept, extra)
                if run is None:
                    fail(f"{command}: not /usr/bin/vondrik with -H and -C /var/lib/vondrik")
                    break
                output = run_command(run, timeout)
                if output is None:
                    continue
                document = json.loads(output)
                try:
                    metrics = json_v2(blocks, output)
                except ParseError as error:
                    fail(f"{label}: json_v2 drops the document: {error}")
                    continue
                if len(metrics) != 1 or metrics[0][0] != expected_measurement:
                    fail(f"{label}: metrics {metrics}, not one {expected_measurement}")
                    continue
                _, tags, fields = metrics[0]
                if fields.get("state") != document["state_code"] or fields.get("message") != document["message"]:
                    fail(f"{label}: state and message {fields}, document {output}")
                channels = {name: value for name, value in fields.items() if name not in ("state", "message")}
                wanted = {name: channel["value"] for name, channel in document["channels"].items()}
                if channels != wanted:
                    fail(f"{label}: channel fields {channels}, the document's channels {wanted}")
                if what == "refused command line":
                    if tags or document["state"] != "unknown":
                        fail(f"{label}: tags {tags}, state {document['state']}")
                elif tags != {"controller": document["controller"]["address"]}:
                    fail(f"{label}: tags {tags}")
                if what in ("first run", "second run") and (document["state"] != "ok" or len(channels) < 7):
                    fail(f"{label}: {output}")
                if what == "refused connection" and (document["state"] != "critical" or channels):
                    fail(f"{label}: {output}")
                print(f"ok {label}: {expected_measurement} {tags} with {len(fields)} fields")
        if checked != set(CHECKS):
            fail(f"the configuration covers {sorted(checked)}, not every check")
    finally:
        simulators.close()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("Telegraf json_v2: every input's document parsed into its metric")
    return 0


if __name__ == "__main__":
    sys.exit(main())
