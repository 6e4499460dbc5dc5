#!/usr/bin/env bash
# The library on its own, as another project takes it: "cmake -S ostrel" into
# a scratch build (nothing of the Vondrik project around it), build, install
# into a scratch prefix; then the installed tree: files and names carry the
# header's version, the symbol nodes are all there, and a C program built
# through pkg-config and one built through find_package(ostrel) run with it.
#
# Usage: standalone_build_test.sh CMAKE OSTREL_DIR TESTS_DIR [LAUNCHER]
#   OSTREL_DIR: the library's source folder (ostrel/)
#   TESTS_DIR:  tests/ostrel (the symbol check and the version program)
#   LAUNCHER:   compiler launcher of the surrounding build (ccache), if any
set -euo pipefail
cmake_command=$1
ostrel_dir=$2
tests_dir=$3
launcher=${4:-}

. "$(dirname "$0")/../support/install_scratch.sh"

version_part() {
  sed -n "s/^#define OSTREL_VERSION_$1 *\([0-9][0-9]*\).*/\1/p" "$ostrel_dir/include/ostrel.h"
}
version=$(version_part MAJOR).$(version_part MINOR).$(version_part PATCH)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in ostrel.h: '$version'"
major=${version%%.*}

build=$scratch/build
prefix=$scratch/prefix
"$cmake_command" -S "$ostrel_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib \
  ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} >"$scratch/configure.log" 2>&1 ||
  fail "configuring ostrel alone failed: $(cat "$scratch/configure.log")"
grep -q 'Warning' "$scratch/configure.log" && fail "configuring ostrel alone warns: $(cat "$scratch/configure.log")"
"$cmake_command" --build "$build" -j 2 >"$scratch/build.log" 2>&1 ||
  fail "building ostrel alone failed: $(tail -n 40 "$scratch/build.log")"
"$cmake_command" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  fail "installing ostrel alone failed: $(cat "$scratch/install.log")"

lib=$prefix/lib
for file in "include/ostrel.h" "lib/libostrel.so.$version" "lib/libostrel.so.$major" "lib/libostrel.so" \
            "lib/pkgconfig/ostrel.pc" "lib/cmake/ostrel/ostrelConfig.cmake" \
            "lib/cmake/ostrel/ostrelConfigVersion.cmake" "lib/cmake/ostrel/ostrelTargets.cmake"; do
  [ -e "$prefix/$file" ] || fail "$file is not installed: $(cat "$scratch/install.log")"
done
# Only the library's own files: nothing of the sensor or the simulator.
installed=$(cd "$prefix" && find . -type f -o -type l | sort)
[ "$(grep -cv -e '^\./include/ostrel\.h$' -e '^\./lib/' -e '^\./share/doc/ostrel/' -e '^\./share/man/man3/ostrel\.3\.gz$' \
  <<<"$installed")" -eq 0 ] || fail "installed beyond the library: $installed"
# The reference page, both examples and, with scdoc there, the manual page.
for file in share/doc/ostrel/README.md share/doc/ostrel/examples/block_info.c share/doc/ostrel/examples/block_list.c; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
if command -v scdoc >/dev/null 2>&1; then
  [ -f "$prefix/share/man/man3/ostrel.3.gz" ] || fail "share/man/man3/ostrel.3.gz is not installed"
fi
soname=$(readelf -d "$lib/libostrel.so.$major" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libostrel.so.$major" ] || fail "SONAME is '$soname'"
pc_version=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --modversion ostrel)
[ "$pc_version" = "$version" ] || fail "ostrel.pc says version $pc_version, the header $version"
bash "$tests_dir/symbol_versions_test.sh" "$lib/libostrel.so.$major" >/dev/null

# A program through pkg-config, one through find_package(ostrel): both print
# the library's version and the header's.
export PKG_CONFIG_PATH=$lib/pkgconfig
${CC:-cc} -std=c99 -Wall -Wextra -pedantic -Werror "$tests_dir/abi/version_program.c" \
  $(pkg-config --cflags --libs ostrel) -Wl,-rpath,"$lib" -o "$scratch/version_pkg_config" ||
  fail "the version program does not build through pkg-config"
mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(version_program LANGUAGES C)
find_package(ostrel $version EXACT REQUIRED)
add_executable(version_program "$tests_dir/abi/version_program.c")
target_link_libraries(version_program PRIVATE ostrel::ostrel)
CMAKE
"$cmake_command" -S "$scratch/project" -B "$scratch/project/build" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/project.log" 2>&1 || fail "find_package(ostrel $version) failed: $(cat "$scratch/project.log")"
"$cmake_command" --build "$scratch/project/build" >>"$scratch/project.log" 2>&1 ||
  fail "the version program does not build through find_package(ostrel): $(cat "$scratch/project.log")"
for program in "$scratch/version_pkg_config" "$scratch/project/build/version_program"; do
  out=$(env -i "$program" 2>&1) || fail "$program failed: $out"
  [ "$out" = "library $version header $version" ] || fail "$program printed: $out"
done
echo "ostrel $version builds and installs alone; programs find it through pkg-config and find_package"
