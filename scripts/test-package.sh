#!/usr/bin/env bash
# Checks a Debian package of the sensor as a monitor's machine would get it:
# unpacks it into a scratch root (dpkg -x, nothing is installed on this
# machine), checks the files (Debian's places, the manual pages, the
# documentation and the monitor snippets), the description, the maintainer
# scripts and that the package and changelog versions are the sensor's,
# runs the installed plcsim and the installed sensor against it with an empty
# environment (the sensor finds libostrel.so.1 through its run path), and
# checks that the sensor does not start without the library.
#   scripts/test-package.sh [PACKAGE.deb]     (default: dist/vondrik_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:-$(ls -t dist/vondrik_*.deb 2>/dev/null | head -n 1)}
[ -f "$package" ] || { echo "no package given and none in dist/ (scripts/package.sh makes one)" >&2; exit 2; }

. scripts/lib/plcsim.sh
scratch=$(mktemp -d)
cleanup() {
  stop_plcsims
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dpkg -x "$package" "$scratch/root"
prefix=$scratch/root/usr
# Debian's places: nothing below /opt (or anywhere but /usr), the library in
# the multiarch directory.
outside=$(cd "$scratch/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=lib/$multiarch
for file in bin/vondrik bin/plcsim "$libdir/libostrel.so.1" "$libdir/libostrel.so" include/ostrel.h \
            "$libdir/pkgconfig/ostrel.pc" "$libdir/cmake/ostrel/ostrelConfig.cmake" \
            share/vondrik/Press3.Prf share/vondrik/Profiler.Prf \
            share/vondrik/plcsim.conf share/vondrik/plcsim-logo.conf \
            share/vondrik/prtg-lookups/vondrik.cpu.running.ovl share/vondrik/vondrik-result.schema.json \
            share/man/man1/vondrik.1.gz share/man/man3/ostrel.3.gz share/man/man1/plcsim.1.gz \
            share/doc/vondrik/README.md share/doc/vondrik/copyright share/doc/vondrik/changelog.gz \
            share/doc/ostrel/README.md share/doc/ostrel/examples/block_info.c \
            share/doc/ostrel/examples/block_list.c share/doc/ostrel/examples/CMakeLists.txt; do
  [ -f "$prefix/$file" ] || fail "$file is not in the package"
done
# Every monitor snippet and collector configuration of the source tree, as
# it stands there.
for snippet in packaging/monitors/* packaging/collectors/*; do
  kind=$(basename "$(dirname "$snippet")")
  cmp -s "$snippet" "$prefix/share/doc/vondrik/$kind/$(basename "$snippet")" ||
    fail "$(basename "$snippet") is not in share/doc/vondrik/$kind as in $snippet"
done
cmp -s packaging/json/vondrik-result.schema.json "$prefix/share/vondrik/vondrik-result.schema.json" ||
  fail "share/vondrik/vondrik-result.schema.json is not packaging/json/vondrik-result.schema.json"
# The changelog is Debian's format, for this version.
changelog_version=$(zcat "$prefix/share/doc/vondrik/changelog.gz" | dpkg-parsechangelog -l- -SVersion) ||
  fail "share/doc/vondrik/changelog.gz is no Debian changelog"
# The description is today's, and the maintainer scripts make and purge the
# state directory.
description=$(dpkg-deb -f "$package" Description)
for check in flags posture "program watch" health; do
  grep -q "$check" <<<"$description" || fail "the package's description does not name the $check check"
done
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./postinst | grep 'mkdir -m 0755 /var/lib/vondrik' >/dev/null ||
  fail "the package's postinst does not create /var/lib/vondrik"
dpkg-deb --ctrl-tarfile "$package" | tar -xO ./triggers | grep -x 'activate-noawait ldconfig' >/dev/null ||
  fail "the package does not renew the loader's cache"

# One version everywhere: the package's and the one the sensor names.
package_version=$(dpkg-deb -f "$package" Version)
sensor_version=$(env -i "$prefix/bin/vondrik" --version | tr -d '\r')
[[ "$sensor_version" == "Vondrik $package_version ("*")" ]] ||
  fail "package version $package_version, sensor says '$sensor_version'"
[ "$changelog_version" = "$package_version" ] ||
  fail "package version $package_version, its changelog's newest entry $changelog_version"
dpkg-deb -f "$package" Depends | grep libstdc++6 >/dev/null || fail "the package does not depend on libstdc++6"

# The installed simulator (example configuration: DB 20 with flags 0x42) on a
# free loopback port, which it prints first.
start_plcsim "$scratch" env -i "$prefix/bin/plcsim" --config "$prefix/share/vondrik/plcsim.conf" --port 0 ||
  fail "the installed plcsim printed no port"
port=$plcsim_port

base=$scratch/base
mkdir "$base"
sed "s/^IP-Addr....: .*/IP-Addr....: 127.0.0.1:$port\r/" "$prefix/share/vondrik/Press3.Prf" >"$base/Press3.Prf"
code=0
(cd "$base" && env -i "$prefix/bin/vondrik" --dialect=context Press3.Prf DB=20, >"$scratch/out" 2>"$scratch/err") || code=$?
printf '%s\r\n' \
  "ConText.Flag_No_0___No_Info_ 0, <Flag No 0: (No Info) (Set)>" \
  "ConText.Flag_No_1___Write_Protected_ 1, <Flag No 1: (Write Protected) (Set)>" \
  "ConText.Flag_No_2__No_Retain 0, <Flag No 2: No Retain (Set)>" \
  "ConText.Flag_No_3___Unlinked_ 0, <Flag No 3: (Unlinked) (Set)>" \
  "ConText.Flag_No_4__KnowHow_Protected 0, <Flag No 4: KnowHow Protected (Set)>" \
  "ConText.Flag_No_5___Standard_Block_ 0, <Flag No 5: (Standard Block) (Set)>" \
  "ConText.Flag_No_6___DB_Proteced_ 1, <Flag No 6: (DB Proteced) (Set)>" \
  "ConText.Flag_No_7___No_Info_ 0, <Flag No 7: (No Info) (Set)>" \
  "# (SPS) Press 3 - Block-Info: DB=20 / Recipe data" "" >"$scratch/expected"
[ "$code" -eq 0 ] || fail "the installed sensor exited with $code: $(cat "$scratch/err")"
cmp -s "$scratch/expected" "$scratch/out" || {
  diff <(cat -A "$scratch/expected") <(cat -A "$scratch/out") >&2 || true
  fail "the installed sensor's output differs from the expected document"
}
[ ! -s "$scratch/err" ] || fail "the installed sensor wrote to standard error: $(cat "$scratch/err")"
echo "installed sensor against installed plcsim: expected output, exit code 0"

# Without its library the sensor must not start (and so write no document);
# the loader looks for it by its SONAME.
mv "$prefix/$libdir/libostrel.so.1" "$scratch/"
code=0
(cd "$base" && env -i "$prefix/bin/vondrik" Press3.Prf DB=20, >"$scratch/out" 2>"$scratch/err") || code=$?
[ "$code" -ne 0 ] && [ ! -s "$scratch/out" ] || fail "the installed sensor ran without libostrel.so.1"
echo "installed sensor without libostrel.so.1: does not start (exit code $code)"
echo "package $package: ok"
