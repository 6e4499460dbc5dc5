#!/usr/bin/env bash
# Installs the Debian package on this machine as an admin would (dpkg -i, as
# root), checks the installed files, reads the manual page through man, runs
# the installed sensor against the installed simulator with its files in
# /var/lib/vondrik, then purges the package and checks that it left nothing:
# no file of the package, no /var/lib/vondrik, no libostrel in the loader's
# cache. Refuses to run where a vondrik package is installed already (it
# would remove it). The package is purged also when a check fails.
#   scripts/test-package-install.sh [PACKAGE.deb]   (default: the newest dist/vondrik_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:-$(ls -t dist/vondrik_*.deb 2>/dev/null | head -n 1)}
[ -f "$package" ] || { echo "no package given and none in dist/ (scripts/package.sh makes one)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "installing a package needs root" >&2; exit 2; }
if dpkg-query -W -f='${Status}' vondrik 2>/dev/null | grep 'installed' >/dev/null; then
  echo "a vondrik package is installed on this machine already; this test would remove it" >&2
  exit 2
fi
[ ! -e /var/lib/vondrik ] || { echo "/var/lib/vondrik exists already; this test would remove it" >&2; exit 2; }

. scripts/lib/plcsim.sh
scratch=$(mktemp -d)
installed=false
cleanup() {
  stop_plcsims
  if $installed; then
    dpkg --purge vondrik >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

files=$(dpkg-deb -c "$package" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$')
installed=true
dpkg -i "$package" >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i $package: $(cat "$scratch/dpkg.log")"
[ "$(command -v vondrik)" = /usr/bin/vondrik ] || fail "vondrik is not /usr/bin/vondrik on the PATH"
[ -d /var/lib/vondrik ] || fail "the package did not create /var/lib/vondrik"
# grep reads to the end here (not -q, which stops at the first match): the
# writer would die of SIGPIPE, and pipefail would make that the pipeline's failure.
ldconfig -p | grep 'libostrel\.so\.1 ' >/dev/null || fail "libostrel.so.1 is not in the loader's cache after installing"
man -w vondrik >/dev/null 2>&1 || fail "man does not find vondrik(1)"
man -w 3 ostrel >/dev/null 2>&1 || fail "man does not find ostrel(3)"
LC_ALL=C.UTF-8 MANWIDTH=80 man vondrik 2>&1 | grep -- '--posture' >/dev/null || fail "man vondrik does not show the page"

# The installed sensor as a monitor runs it: -H, the nagios dialect, the
# base directory the package made; a first posture run records its baseline
# there, and so does the program watch.
start_plcsim "$scratch" /usr/bin/plcsim --config /usr/share/vondrik/plcsim.conf --port 0 ||
  fail "the installed plcsim printed no port"
address=127.0.0.1:$plcsim_port
code=0
env -i /usr/bin/vondrik --dialect=nagios -C /var/lib/vondrik -H "$address" DB=20, >"$scratch/out" 2>&1 || code=$?
[ "$code" -eq 0 ] && grep -q '^VONDRIK OK - ' "$scratch/out" ||
  fail "the installed sensor's flag run exited with $code: $(cat "$scratch/out")"
code=0
env -i /usr/bin/vondrik --dialect=nagios -C /var/lib/vondrik -H "$address" --posture DB=20, >"$scratch/out" 2>&1 || code=$?
[ "$code" -eq 0 ] && grep -q 'baseline recorded' "$scratch/out" ||
  fail "the installed sensor's posture run exited with $code: $(cat "$scratch/out")"
[ -n "$(ls /var/lib/vondrik)" ] || fail "the posture run left no baseline in /var/lib/vondrik"
# The web route's module is found where the package put it: asked for a
# certificate on the simulator's S7comm port (no TLS there), the sensor names
# what the handshake found, not a missing module.
[ -f /usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"/vondrik/libvondrik-web.so ] ||
  fail "the web route's module is not installed"
code=0
env -i /usr/bin/vondrik --show-certificate -H "$address" >"$scratch/out" 2>&1 || code=$?
[ "$code" -eq 1 ] && grep "no certificate from https://$address" "$scratch/out" >/dev/null ||
  fail "the installed sensor did not load its web module ($code): $(cat "$scratch/out")"
echo "installed: /usr/bin/vondrik against /usr/bin/plcsim, baseline in /var/lib/vondrik"
stop_plcsims

# Removing keeps the state, purging takes it; afterwards nothing is left.
dpkg -r vondrik >"$scratch/dpkg.log" 2>&1 || fail "dpkg -r vondrik: $(cat "$scratch/dpkg.log")"
[ -d /var/lib/vondrik ] || fail "dpkg -r removed /var/lib/vondrik (only a purge may)"
dpkg --purge vondrik >"$scratch/dpkg.log" 2>&1 || fail "dpkg --purge vondrik: $(cat "$scratch/dpkg.log")"
installed=false
[ ! -e /var/lib/vondrik ] || fail "/var/lib/vondrik is still there after the purge"
left=()
while IFS= read -r file; do
  [ ! -e "$file" ] && [ ! -L "$file" ] || left+=("$file")
done <<<"$files"
[ ${#left[@]} -eq 0 ] || fail "files left after the purge: ${left[*]}"
for directory in /usr/share/doc/vondrik /usr/share/doc/ostrel /usr/share/vondrik /usr/lib/*/cmake/ostrel; do
  [ ! -e "$directory" ] || fail "$directory is still there after the purge"
done
! ldconfig -p | grep 'libostrel\.so' >/dev/null || fail "libostrel is still in the loader's cache after the purge"
! dpkg-query -W vondrik >/dev/null 2>&1 || fail "dpkg still knows the package after the purge"
echo "package $package: installed, ran and purged; nothing left"
