#!/usr/bin/env bash
# Writes src/run/flag_run_code.ld: the code a flag run executes, placed
# together at the start of the program's code (not part of the tests).
#   scripts/flag-run-code.sh
# Builds in Release mode with a link map (build-order/), runs one flag run
# against plcsim under callgrind, finds the input section of every function
# of the program it executed in the map and lists them, in their present
# order, in a linker script that the program's link inserts before the rest
# of its code, with the C runtime's entry point and the exit's .fini beside
# it. A flag run then touches one or two 64 KiB windows of the program's code
# (each a page fault that maps the window) instead of five.
# Run it again when the flag run's code has changed much; a section the list
# names that no longer exists is no error, its code just lies with the rest.
# Needs valgrind and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "flag-run-code.sh: valgrind is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "flag-run-code.sh: python3 is needed" >&2; exit 2; }

build=$root/build-order
. "$root/scripts/lib/build.sh"
build_programs "$build" -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF -DVONDRIK_MANPAGES=OFF \
  -DVONDRIK_LINK_MAP=ON >/dev/null

. "$root/scripts/lib/plcsim.sh"
work=$(mktemp -d)
trap 'stop_plcsims; rm -rf "$work"' EXIT
write_press_config "$work/sim.conf" host
start_plcsim "$work" "$build/plcsim" --config "$work/sim.conf" --port 0
printf '%s\r\n' "IP-Addr....: 127.0.0.1:$plcsim_port" "SPS-Rack...: 0" "SPS-Slot...: 2" "SPS-Type...: S7 - 300" \
  "SPS-ConTyp.: P" "Description: Press 3" "* DB.20: Recipe data" >"$work/Order.Prf"

(cd "$work" && valgrind -q --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out" \
  "$build/vondrik" Order.Prf DB=20, >"$work/document")
grep -q 'Block-Info: DB=20 / Recipe data' "$work/document" ||
  { echo "flag-run-code.sh: the flag run failed:" >&2; cat "$work/document" >&2; exit 1; }

python3 - "$build/vondrik" "$build/vondrik.map" "$work/callgrind.out" "$root/src/run/flag_run_code.ld" <<'PY'
import bisect, re, subprocess, sys

program, link_map, profile, out = sys.argv[1:5]

# The functions of the program the run executed: callgrind's "fn=" records
# under the object file that is the program. Names are compressed: the
# first mention of an object or function (in any record) gives "(id) name",
# later ones "(id)" alone.
executed, current_object, object_names, function_names = set(), None, {}, {}
for line in open(profile):
    match = re.match(r"^(ob|cob|fn|cfn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not match:
        continue
    kind, key, name = match.groups()
    known = object_names if kind in ("ob", "cob") else function_names
    if name:
        known[key] = name
    if kind == "ob":
        current_object = object_names.get(key)
    elif kind == "fn" and current_object == program:
        executed.add(function_names[key])

addresses = []
for line in subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True, check=True).stdout.split("\n"):
    fields = line.split()
    if len(fields) == 3 and fields[1] in "tTwW" and fields[2] in executed:
        addresses.append(int(fields[0], 16))
addresses.sort()

# The map's input sections of code: the name on one line, address and size
# on the same or the next.
sections = []
lines = open(link_map).read().split("\n")
for i, line in enumerate(lines):
    match = re.match(r"^ (\.text\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S+)?\s*$", line)
    if not match:
        continue
    if match.group(2) is None:
        following = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S+", lines[i + 1] if i + 1 < len(lines) else "")
        if not following:
            continue
        start, size = int(following.group(1), 16), int(following.group(2), 16)
    else:
        start, size = int(match.group(2), 16), int(match.group(3), 16)
    sections.append((start, size, match.group(1)))

listed, seen, total = [], set(), 0
for start, size, name in sorted(sections):
    # Code the compiler put apart as unlikely stays apart.
    if size == 0 or name in seen or name.startswith(".text.unlikely"):
        continue
    first = bisect.bisect_left(addresses, start)
    if first < len(addresses) and addresses[first] < start + size:
        seen.add(name)
        listed.append(name)
        total += size

with open(out, "w") as script:
    script.write("/* The code a flag run executes, placed before the rest of the program's\n"
                 "   code: written by scripts/flag-run-code.sh (see docs/development.md,\n"
                 f"   \"Performance\"); {len(listed)} sections, {total} bytes. */\n")
    script.write("SECTIONS\n{\n  .text.flagrun :\n  {\n")
    # Beside it the code every run executes outside the program's own: the
    # entry point and the frame set-up of the C runtime's start files, and the
    # exit's .fini (its pieces kept in the order of the link).
    script.write("    *crt1.o(.text .text.*)\n    *crtbegin*.o(.text .text.*)\n    KEEP (*(SORT_NONE(.fini)))\n")
    for name in listed:
        script.write(f"    *({name})\n")
    script.write("  }\n}\nINSERT BEFORE .text;\n")
print(f"{out}: {len(listed)} sections, {total} bytes of code")
PY
