#!/usr/bin/env bash
# The installed library as another project uses it: "cmake --install" into a
# scratch prefix, then the C example (ostrel/examples) is compiled as C99 with
# every warning an error, once with cc through pkg-config and once through a
# CMake project with find_package(ostrel), and both programs run against the
# installed plcsim on loopback: they print the clock and block information,
# and name a failure with the library's error text.
#
# Usage: installed_library_test.sh CMAKE BUILD_DIR EXAMPLE_DIR LIBDIR REFERENCE_PAGE
#   LIBDIR: the library directory below the prefix (GNUInstallDirs' value)
#   REFERENCE_PAGE: ostrel/README.md, whose commands for the installed
#   example are run as they stand there, /opt/vondrik being the scratch prefix
set -euo pipefail
cmake_command=$1
build=$2
example_dir=$3
libdir=$4
reference_page=$5

. "$(dirname "$0")/../support/install_scratch.sh"

prefix=$scratch/prefix
lib=$prefix/$libdir
"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null
for file in "$lib/libostrel.so" "$lib/libostrel.so.1" "$prefix/include/ostrel.h" "$lib/pkgconfig/ostrel.pc" \
            "$lib/cmake/ostrel/ostrelConfig.cmake" "$lib/cmake/ostrel/ostrelConfigVersion.cmake"; do
  [ -f "$file" ] || fail "${file#"$prefix"/} is not installed"
done
soname=$(readelf -d "$lib/libostrel.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libostrel.so.1" ] || fail "SONAME of the installed library is '$soname'"

# The same example, built two ways against the installed files only.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs ostrel) || fail "pkg-config does not know ostrel"
mkdir "$scratch/pkg-config"
# The program finds the library through the run path given here, as the
# installed tree is nowhere the loader looks by itself.
${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror "$example_dir/block_info.c" $flags \
  -Wl,-rpath,"$(pkg-config --variable=libdir ostrel)" -o "$scratch/pkg-config/block_info" ||
  fail "the example does not build through pkg-config ($flags)"
"$cmake_command" -S "$example_dir" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror \
  >"$scratch/cmake.log" 2>&1 || fail "find_package(ostrel) failed: $(cat "$scratch/cmake.log")"
"$cmake_command" --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 ||
  fail "the example does not build through find_package(ostrel): $(cat "$scratch/cmake.log")"
# The reference page's own commands for the example installed with the
# library, run from a directory of their own with the install's prefix in
# place of /opt/vondrik; the program they build is run below like the others.
mkdir "$scratch/readme"
commands=$(awk '/^### The example on an installed tree/ { inside = 1; next }
                inside && /^#/ { exit }
                inside && /^    / { sub(/^    /, ""); print }' "$reference_page")
[ -n "$commands" ] || fail "no commands for the installed example in $reference_page"
[ -f "$prefix/share/doc/ostrel/examples/block_info.c" ] || fail "the example is not installed below share/doc"
commands=$(sed -e ':join' -e '/\\$/{N; s/\\\n//; b join}' <<<"$commands" | grep -v '^\./block_info ')
(cd "$scratch/readme" && unset PKG_CONFIG_PATH && eval "${commands//\/opt\/vondrik/$prefix}") >"$scratch/readme.log" 2>&1 ||
  fail "the reference page's commands for the installed example fail: $(cat "$scratch/readme.log")"
programs=("$scratch/pkg-config/block_info" "$scratch/cmake/block_info" "$scratch/readme/block_info")

# The installed simulator with its example configuration (DB 20: flags 0x42,
# author ACME, code date 2023-11-02) on a free loopback port.
start_plcsim "$scratch" env -i "$prefix/bin/plcsim" --config "$prefix/share/vondrik/plcsim.conf" --port 0 ||
  fail "the installed plcsim printed no port"
address=127.0.0.1:$plcsim_port

# Runs a program with an empty environment; leaves its outputs in
# $scratch/run.out and run.err and its exit code in $code.
run() {
  code=0
  env -i "$@" >"$scratch/run.out" 2>"$scratch/run.err" || code=$?
}
expect_output() {
  grep -Eq "$1" "$scratch/$2" || fail "$program: no line /$1/ in $2: $(cat "$scratch/run.out" "$scratch/run.err")"
}

for program in "${programs[@]}"; do
  readelf -d "$program" | grep -q 'NEEDED.*\[libostrel\.so\.1\]' || fail "$program does not name libostrel.so.1"
  run "$program" "$address" 0 2 DB 20
  [ "$code" -eq 0 ] || fail "$program exited with $code: $(cat "$scratch/run.err")"
  [ ! -s "$scratch/run.err" ] || fail "$program wrote to standard error: $(cat "$scratch/run.err")"
  expect_output '^clock: +[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' run.out
  expect_output '^block: +type 0x0A number 20 language 5$' run.out
  expect_output '^flags: +0x42$' run.out
  expect_output '^code date: +2023/11/02$' run.out
  expect_output '^author: +ACME$' run.out
done

# Failures carry Cli_ErrorText's text: a slot the controller refuses, and a
# block it does not hold (the clock is still read on that connection).
program=${programs[0]}
run "$program" "$address" 0 3 DB 20
[ "$code" -eq 1 ] || fail "$program exited with $code for a refused slot"
expect_output '^block_info: connecting: ISO : connection refused by the controller, check rack/slot/TSAP \(0x00000202\)$' run.err
run "$program" "$address" 0 2 DB 99
[ "$code" -eq 1 ] || fail "$program exited with $code for a missing block"
expect_output '^clock: ' run.out
expect_output '^block_info: reading the block information: CPU : Error 0xD209 .* \(0x0010D209\)$' run.err
echo "installed library: SONAME libostrel.so.1; the C example builds through pkg-config and find_package(ostrel) and runs"
