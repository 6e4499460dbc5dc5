#!/usr/bin/env bash
# The installed tree on its own: "cmake --install" into a scratch prefix puts
# the programs, the library, the example files, the manual pages and the
# documentation in place; the installed
# simulator and sensor run with an empty environment (the sensor finds
# libostrel through its run path), and so does the sensor of the build tree;
# without its library the installed sensor stops at start, writing nothing.
#
# Usage: install_test.sh CMAKE BUILD_DIR BUILD_TREE_VONDRIK LIBDIR
#   LIBDIR: the library directory below the prefix (GNUInstallDirs' value)
set -euo pipefail
cmake_command=$1
build=$2
build_vondrik=$3
libdir=$4

. "$(dirname "$0")/../support/install_scratch.sh"

prefix=$scratch/prefix
"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vondrik bin/plcsim "$libdir/libostrel.so.1" \
            share/vondrik/Press3.Prf share/vondrik/Profiler.Prf share/vondrik/plcsim.conf \
            share/vondrik/vondrik-result.schema.json \
            share/man/man1/vondrik.1.gz share/man/man3/ostrel.3.gz share/man/man1/plcsim.1.gz \
            share/doc/vondrik/README.md share/doc/vondrik/copyright share/doc/vondrik/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -n "$(ls "$prefix/share/doc/vondrik/monitors")" ] || fail "no monitor snippets in share/doc/vondrik/monitors"
[ -f "$prefix/share/doc/vondrik/collectors/zabbix-vondrik-template.yaml" ] ||
  fail "no collector configurations in share/doc/vondrik/collectors"
# The manual page is found in the installed tree.
MANPATH=$prefix/share/man man -w vondrik | grep -qx "$prefix/share/man/man1/vondrik.1.gz" ||
  fail "man does not find vondrik(1) in the installed tree"
# The run path leads from bin/ to the library directory, relative to the
# program so that the tree may move.
bin_to_lib=$(realpath --relative-to="$prefix/bin" "$prefix/$libdir")
runpath=$(readelf -d "$prefix/bin/vondrik" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
[ "$runpath" = "\$ORIGIN/$bin_to_lib" ] || fail "the installed vondrik's run path is '$runpath', not \$ORIGIN/$bin_to_lib"

# No run path entry of the build tree's or the installed program may be empty
# or relative: the loader reads either against the current directory, so a
# libc.so.6 in the directory a run starts in would be loaded.
check_runpath_entries() {
  local program=$1 entries entry
  entries=$(readelf -d "$program" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  [ -n "$entries" ] || fail "$program has no run path"
  # A trailing ":" is an empty last entry that read -a would drop.
  case "$entries" in *: | :* | *::*) fail "$program's run path '$entries' has an empty entry" ;; esac
  IFS=: read -r -a list <<<"$entries"
  for entry in "${list[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN'/* | /*) ;;
      *) fail "$program's run path '$entries' has the entry '$entry', which is read against the current directory" ;;
    esac
  done
}
check_runpath_entries "$build_vondrik"
check_runpath_entries "$prefix/bin/vondrik"
# An S7comm run binds the C++ runtime and ostrel at start, nothing else: the
# JSON dialect's library is header-only, and what only the web route needs
# is in the module that runs of that route load.
for library in $(readelf -dW "$prefix/bin/vondrik" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$library" in
    libostrel.so.1 | libstdc++.so.6 | libm.so.6 | libgcc_s.so.1 | libc.so.6 | ld-linux*.so.*) ;;
    *) fail "the installed vondrik binds $library at start" ;;
  esac
done

# The installed simulator with the installed example configuration (DB 20
# with flags 0x42) on a free loopback port, which it prints first.
start_plcsim "$scratch" env -i "$prefix/bin/plcsim" --config "$prefix/share/vondrik/plcsim.conf" --port 0 ||
  fail "the installed plcsim printed no port"
port=$plcsim_port

base=$scratch/base
mkdir "$base"
printf '%s\r\n' "IP-Addr....: 127.0.0.1:$port" "SPS-Rack...: 0" "SPS-Slot...: 2" \
  "SPS-Type...: S7 - 300" "Description: Press 3" "* DB.20: Recipe data" >"$base/Press3.Prf"

expected_document() {
  local names=("Flag No 0: (No Info)" "Flag No 1: (Write Protected)" "Flag No 2: No Retain"
               "Flag No 3: (Unlinked)" "Flag No 4: KnowHow Protected" "Flag No 5: (Standard Block)"
               "Flag No 6: (DB Proteced)" "Flag No 7: (No Info)")
  local values=(0 1 0 0 0 0 1 0)
  printf '\r\n<Prtg>\r\n'
  for i in 0 1 2 3 4 5 6 7; do
    printf '\r\n<Result><Channel>%s</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>Set</CustomUnit>\r\n<Value>%s</Value></Result>\r\n' \
      "${names[$i]}" "${values[$i]}"
  done
  printf '\r\n<Text>(SPS) Press 3 - Block-Info: DB=20 / Recipe data</Text>\r\n\r\n</Prtg>\r\n\r\n'
}
expected_document >"$scratch/expected.out"

# Runs a sensor program in the base directory with an empty environment;
# leaves its outputs in $scratch/run.out and run.err and its exit code in $code.
run_sensor() {
  code=0
  (cd "$base" && exec env -i "$1" Press3.Prf DB=20, >"$scratch/run.out" 2>"$scratch/run.err") || code=$?
}

for program in "$prefix/bin/vondrik" "$build_vondrik"; do
  run_sensor "$program"
  [ "$code" -eq 0 ] || fail "$program exited with $code: $(cat "$scratch/run.err")"
  [ ! -s "$scratch/run.err" ] || fail "$program wrote to standard error: $(cat "$scratch/run.err")"
  cmp "$scratch/expected.out" "$scratch/run.out" || fail "$program wrote another document: $(cat -A "$scratch/run.out")"
done

# The web route's module lies in the package's private library directory,
# and the installed sensor finds it there from its own directory: asked for
# a certificate on the simulator's S7comm port (no TLS there), it names
# what the handshake found, not a missing module.
if [ "${VONDRIK_WEB:-ON}" = ON ]; then
  [ -f "$prefix/$libdir/vondrik/libvondrik-web.so" ] || fail "$libdir/vondrik/libvondrik-web.so is not installed"
  code=0
  env -i "$prefix/bin/vondrik" --show-certificate -H "127.0.0.1:$port" >"$scratch/web.out" 2>"$scratch/web.err" || code=$?
  [ "$code" -eq 1 ] || fail "--show-certificate on a port without TLS exited with $code"
  grep -q "no certificate from https://127.0.0.1:$port" "$scratch/web.err" ||
    fail "the installed sensor did not load its web module: $(cat "$scratch/web.err")"
fi

# The JSON dialect of the installed program, against the installed schema.
(cd "$base" && exec env -i "$prefix/bin/vondrik" --dialect=json Press3.Prf DB=20, >"$scratch/run.json" 2>"$scratch/run.err") ||
  fail "the installed vondrik's JSON run failed: $(cat "$scratch/run.err")"
/usr/bin/python3 "$(dirname "$0")/../json/validate_documents.py" "$prefix/share/vondrik/vondrik-result.schema.json" \
  "$scratch/run.json" || fail "the installed vondrik's JSON document breaks the installed schema"

# The loader looks for the library by its SONAME.
mv "$prefix/$libdir/libostrel.so.1" "$prefix/$libdir/libostrel.so.1.away"
run_sensor "$prefix/bin/vondrik"
[ "$code" -ne 0 ] || fail "the installed vondrik ran without its library"
[ ! -s "$scratch/run.out" ] || fail "the installed vondrik wrote without its library: $(cat "$scratch/run.out")"
grep -q "libostrel.so.1" "$scratch/run.err" || fail "no loader message naming libostrel.so.1: $(cat "$scratch/run.err")"
echo "installed tree: programs, library and examples in place; runs without environment; stops without its library"
