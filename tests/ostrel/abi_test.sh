#!/usr/bin/env bash
# Programs built against one version of the library, run with another:
#  - a C program built against 1.0 (linked against a stub of 1.0's shape: the
#    twelve functions, no symbol versions) runs with this library against
#    plcsim on loopback, reading the clock and a block as before;
#  - a program that calls a function of 1.1 is refused at its start by a
#    library whose nodes end at OSTREL_1.0, naming the missing node;
#  - a program that calls a function of 1.3 runs with this library and is
#    refused by a library whose nodes end at OSTREL_1.2, naming OSTREL_1.3;
#  - a program that calls a function of 1.4 runs with this library and is
#    refused by a library whose nodes end at OSTREL_1.3, naming OSTREL_1.4.
#
# Usage: abi_test.sh LIBRARY_DIR INCLUDE_DIR PLCSIM SOURCE_DIR
#   LIBRARY_DIR: where libostrel.so.1 of this build lies
#   SOURCE_DIR:  tests/ostrel/abi (the programs and the stub)
set -euo pipefail
library_dir=$1
include_dir=$2
plcsim=$3
sources=$4
cc=${CC:-cc}

. "$(dirname "$0")/../support/install_scratch.sh"

# The stub, as libostrel.so.1 of 1.0 was: the twelve functions, no versions.
mkdir "$scratch/stub-1.0"
"$cc" -std=c99 -shared -fPIC -I"$include_dir" -Wl,-soname,libostrel.so.1 "$sources/stub_1_0.c" \
  -o "$scratch/stub-1.0/libostrel.so.1" || fail "the 1.0 stub does not build"
ln -s libostrel.so.1 "$scratch/stub-1.0/libostrel.so"
stub_symbols=$(objdump -T "$scratch/stub-1.0/libostrel.so.1")
[ "$(grep -c ' Cli_' <<<"$stub_symbols")" -eq 12 ] || fail "the stub does not export exactly twelve functions"
! grep -q 'OSTREL_' <<<"$stub_symbols" || fail "the stub has symbol versions"

# The 1.0 program, linked against the stub only: its references carry no version.
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$include_dir" "$sources/program_1_0.c" \
  -L"$scratch/stub-1.0" -lostrel -o "$scratch/program_1_0" || fail "the 1.0 program does not build against the stub"
references=$(objdump -T "$scratch/program_1_0" | grep ' Cli_')
[ "$(wc -l <<<"$references")" -eq 12 ] || fail "the 1.0 program does not use the twelve functions: $references"
! grep -q 'OSTREL_' <<<"$references" || fail "the 1.0 program's references carry versions: $references"

cat >"$scratch/plcsim.conf" <<'CONF'
rack 0
slot 2
clock 2025-03-14 10:30:15.123
block DB 20 checksum=0x3A5F author=ACME
CONF
start_plcsim "$scratch" "$plcsim" --config "$scratch/plcsim.conf" --port 0 || fail "plcsim printed no port"

out=$(env -i LD_LIBRARY_PATH="$library_dir" "$scratch/program_1_0" "127.0.0.1:$plcsim_port" 2>&1) ||
  fail "the 1.0 program failed with this library: $out"
expected="type: 0 OK : no error
connect: 0 OK : no error
connected 1, pdu 480/240
clock: 0 OK : no error
year 2025 month 3 day 14
block: 0 OK : no error
DB 20 checksum 0x3A5F author ACME
missing block: 1102345 CPU : Error 0xD209 (At least) one of the given blocks not found on the module
disconnect: 0 OK : no error
params: 0 OK : no error
reconnect: 0 OK : no error
destroy: 0 OK : no error
handle 0"
[ "$out" = "$expected" ] || fail "the 1.0 program's output with this library differs:
$(diff <(echo "$expected") <(echo "$out") || true)"

# A library whose nodes end at 1.$1: the stub built with the nodes OSTREL_1.0
# to OSTREL_1.$1, each on the one before, in $scratch/versioned-1.$1.
build_versioned_stub() {
  local last=$1 minor
  local map="$scratch/nodes-1.$last.map" folder="$scratch/versioned-1.$last"
  echo 'OSTREL_1.0 { global: Cli_*; local: *; };' >"$map"
  for ((minor = 1; minor <= last; minor++)); do
    echo "OSTREL_1.$minor { } OSTREL_1.$((minor - 1));" >>"$map"
  done
  mkdir "$folder"
  "$cc" -std=c99 -shared -fPIC -I"$include_dir" -Wl,-soname,libostrel.so.1 \
    -Wl,--version-script="$map" "$sources/stub_1_0.c" -o "$folder/libostrel.so.1" ||
    fail "the versioned 1.$last stub does not build"
  local nodes expected_nodes=""
  for ((minor = 0; minor <= last; minor++)); do expected_nodes+="OSTREL_1.$minor "; done
  nodes=$(objdump -p "$folder/libostrel.so.1" | grep -o 'OSTREL_1\.[0-9]' | sort -u | tr '\n' ' ')
  [ "$nodes" = "$expected_nodes" ] || fail "the 1.$last stub has the nodes: $nodes"
}

# Builds $scratch/$1 from $sources/$1.c against this library, a program that
# calls a function of 1.$2: its references carry OSTREL_1.$2, and a library
# whose nodes end at the version before refuses it at its start, naming the
# missing node. What it prints with this library is the caller's to check.
build_program_needing() {
  local program=$1 minor=$2 code=0 out
  "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$include_dir" "$sources/$program.c" \
    -L"$library_dir" -lostrel -o "$scratch/$program" || fail "the 1.$minor program $program does not build"
  grep -q "OSTREL_1.$minor" <<<"$(objdump -T "$scratch/$program")" ||
    fail "the 1.$minor program's reference carries no OSTREL_1.$minor"
  build_versioned_stub $((minor - 1))
  out=$(env -i LD_LIBRARY_PATH="$scratch/versioned-1.$((minor - 1))" "$scratch/$program" 2>&1) || code=$?
  [ "$code" -ne 0 ] || fail "a program needing OSTREL_1.$minor started with a 1.$((minor - 1)) library: $out"
  grep -q "version \`OSTREL_1.$minor' not found" <<<"$out" || fail "the loader did not name the missing node: $out"
}

build_program_needing version_program 1
out=$(env -i LD_LIBRARY_PATH="$library_dir" "$scratch/version_program" 2>&1) || fail "the version program failed: $out"
[[ "$out" =~ ^library\ ([0-9]+\.[0-9]+\.[0-9]+)\ header\ ([0-9]+\.[0-9]+\.[0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] ||
  fail "the version program printed: $out"

build_program_needing image_layout_program 3
out=$(env -i LD_LIBRARY_PATH="$library_dir" "$scratch/image_layout_program" 2>&1) || fail "the 1.3 program failed: $out"
[ "$out" = "layout 0 total 72 body 0 withheld 1" ] || fail "the 1.3 program printed: $out"

build_program_needing list_parts_program 4
out=$(env -i LD_LIBRARY_PATH="$library_dir" "$scratch/list_parts_program" 2>&1) || fail "the 1.4 program failed: $out"
[ "$out" = "list 1025 count 0 parts 0" ] || fail "the 1.4 program printed: $out"
echo "ABI: a 1.0 program runs with this library; a 1.1 program is refused by a 1.0 library, a 1.3 program by a 1.2 library, a 1.4 program by a 1.3 library"
