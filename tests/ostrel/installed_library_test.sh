#!/usr/bin/env bash
# The installed library as another project uses it: "cmake --install" into a
# scratch prefix, then the C examples installed in share/doc/ostrel/examples
# (block_info.c, block_list.c) are compiled as C99 with every warning an
# error: through pkg-config, through their CMake project with
# find_package(ostrel), with the commands each example's opening comment
# gives for the installed tree, and with the reference page's commands. Every
# program runs against the installed plcsim on loopback: block_info prints
# the clock and block information, block_list every block and one block's
# information, and both name a failure with the library's error text.
#
# Usage: installed_library_test.sh CMAKE BUILD_DIR EXAMPLE_DIR LIBDIR REFERENCE_PAGE
#   EXAMPLE_DIR: the examples in the source tree (the installed ones must match)
#   LIBDIR: the library directory below the prefix (GNUInstallDirs' value)
#   REFERENCE_PAGE: ostrel/README.md, whose commands for the installed
#   example are run as they stand there, PREFIX being the scratch prefix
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

# The installed examples are the source tree's, beside the reference page.
installed_examples=$prefix/share/doc/ostrel/examples
for file in block_info.c block_list.c CMakeLists.txt; do
  cmp -s "$example_dir/$file" "$installed_examples/$file" || fail "share/doc/ostrel/examples/$file is not installed as it is"
done
cmp -s "$reference_page" "$prefix/share/doc/ostrel/README.md" || fail "the reference page is not installed in share/doc/ostrel"

# Each example built against the installed files only, from the installed
# tree: through pkg-config, and both through their CMake project.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs ostrel) || fail "pkg-config does not know ostrel"
mkdir "$scratch/pkg-config"
# The program finds the library through the run path given here, as the
# installed tree is nowhere the loader looks by itself.
for example in block_info block_list; do
  ${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror "$installed_examples/$example.c" $flags \
    -Wl,-rpath,"$(pkg-config --variable=libdir ostrel)" -o "$scratch/pkg-config/$example" ||
    fail "$example does not build through pkg-config ($flags)"
done
"$cmake_command" -S "$installed_examples" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS=-Werror \
  >"$scratch/cmake.log" 2>&1 || fail "find_package(ostrel) failed: $(cat "$scratch/cmake.log")"
"$cmake_command" --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 ||
  fail "the examples do not build through find_package(ostrel): $(cat "$scratch/cmake.log")"

# Runs COMMANDS (lines, "\" joining a line to the next) in a directory of
# its own, DIR, with PREFIX standing for the scratch prefix and the
# environment the commands' text asks for another prefix than /usr.
run_commands() {
  local dir=$1 what=$2 commands=$3
  [ -n "$commands" ] || fail "no commands in $what"
  commands=$(sed -e ':join' -e '/\\$/{N; s/\\\n//; b join}' <<<"$commands")
  mkdir "$dir"
  (cd "$dir" && export CMAKE_PREFIX_PATH="$prefix" && eval "${commands//PREFIX/$prefix}") >"$dir.log" 2>&1 ||
    fail "the commands of $what fail: $(cat "$dir.log")"
}
# The commands in each example's opening comment: the lines indented below
# "Build it" in the comment.
for example in block_info block_list; do
  commands=$(awk '/^ \* Build it/ { inside = 1; next }
                  inside && /^ \*\// { exit }
                  inside && /^ \*   / { sub(/^ \* +/, ""); print }' "$installed_examples/$example.c")
  run_commands "$scratch/comment-$example" "$example.c's comment" "$commands"
  [ -x "$scratch/comment-$example/$example" ] || fail "$example.c's comment's cc command built no $example"
  [ -x "$scratch/comment-$example/build-examples/$example" ] || fail "$example.c's comment's cmake commands built no $example"
done
# The reference page's own commands for the example installed with the
# library; the program they build is run below like the others.
commands=$(awk '/^### The examples on an installed tree/ { inside = 1; next }
                inside && /^#/ { exit }
                inside && /^    / { sub(/^    /, ""); print }' "$reference_page" | grep -v '^\./block_')
run_commands "$scratch/readme" "the reference page" "$commands"
block_info_programs=("$scratch/pkg-config/block_info" "$scratch/cmake/block_info" "$scratch/readme/block_info"
                     "$scratch/comment-block_info/block_info" "$scratch/comment-block_info/build-examples/block_info")
block_list_programs=("$scratch/pkg-config/block_list" "$scratch/cmake/block_list" "$scratch/readme/block_list"
                     "$scratch/comment-block_list/block_list" "$scratch/comment-block_list/build-examples/block_list")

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

for program in "${block_info_programs[@]}" "${block_list_programs[@]}"; do
  readelf -d "$program" | grep -q 'NEEDED.*\[libostrel\.so\.1\]' || fail "$program does not name libostrel.so.1"
  run "$program" "$address" 0 2 DB 20
  [ "$code" -eq 0 ] || fail "$program exited with $code: $(cat "$scratch/run.err")"
  [ ! -s "$scratch/run.err" ] || fail "$program wrote to standard error: $(cat "$scratch/run.err")"
  expect_output '^flags: +0x42$' run.out
  expect_output '^code date: +2023/11/02$' run.out
  expect_output '^author: +ACME$' run.out
done
for program in "${block_info_programs[@]}"; do
  run "$program" "$address" 0 2 DB 20
  expect_output '^clock: +[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' run.out
  expect_output '^block: +type 0x0A number 20 language 5$' run.out
done
# block_list: every block of the example configuration, type by type, and
# without a block named the first one listed.
for program in "${block_list_programs[@]}"; do
  run "$program" "$address" 0 2
  [ "$code" -eq 0 ] || fail "$program exited with $code: $(cat "$scratch/run.err")"
  printf '%s\n' "OB: 1 blocks" "  1" "FB: 1 blocks" "  3" "FC: 1 blocks" "  5" "DB: 1 blocks" "  20" \
    "SDB: 1 blocks" "  0" >"$scratch/expected-list"
  head -n 10 "$scratch/run.out" | cmp -s - "$scratch/expected-list" ||
    fail "$program listed other blocks: $(cat "$scratch/run.out")"
  expect_output '^block: +OB 1, language 2$' run.out
  run "$program" "$address" 0 2 DB 20
  expect_output '^block: +DB 20, language 5$' run.out
done

# Failures carry Cli_ErrorText's text: a slot the controller refuses, and a
# block it does not hold (the clock is still read on that connection).
program=${block_info_programs[0]}
run "$program" "$address" 0 3 DB 20
[ "$code" -eq 1 ] || fail "$program exited with $code for a refused slot"
expect_output '^block_info: connecting: ISO : connection refused by the controller, check rack/slot/TSAP \(0x00000202\)$' run.err
run "$program" "$address" 0 2 DB 99
[ "$code" -eq 1 ] || fail "$program exited with $code for a missing block"
expect_output '^clock: ' run.out
expect_output '^block_info: reading the block information: CPU : Error 0xD209 .* \(0x0010D209\)$' run.err
program=${block_list_programs[0]}
run "$program" "$address" 0 2 DB 99
[ "$code" -eq 1 ] || fail "$program exited with $code for a missing block"
expect_output '^DB: 1 blocks$' run.out
expect_output '^block_list: reading the block information: CPU : Error 0xD209 .* \(0x0010D209\)$' run.err
echo "installed library: SONAME libostrel.so.1; both examples build from the installed tree (pkg-config, find_package(ostrel), their comments' and the reference page's commands) and run"
