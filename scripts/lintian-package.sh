#!/usr/bin/env bash
# Checks a Debian package of the sensor with lintian as Debian would, overrides
# ignored: it fails on any error, and on a warning that docs/packaging.md does
# not list (each listed warning is explained there). Prints every tag it saw.
#   scripts/lintian-package.sh [PACKAGE.deb]     (default: the newest dist/vondrik_*.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:-$(ls -t dist/vondrik_*.deb 2>/dev/null | head -n 1)}
[ -f "$package" ] || { echo "no package given and none in dist/ (scripts/package.sh makes one)" >&2; exit 2; }
. scripts/lib/require-packages.sh
command -v lintian >/dev/null 2>&1 || install_packages_or_stop lintian

report=$(mktemp)
trap 'rm -rf "$report"' EXIT
# --fail-on none: the verdict is this script's, from the tags.
lintian --no-override --display-info --fail-on none "$package" >"$report" 2>&1 || {
  cat "$report" >&2
  echo "FAIL: lintian could not check $package" >&2
  exit 1
}
cat "$report"
errors=$(grep -c '^E: ' "$report" || true)
[ "$errors" -eq 0 ] || { echo "FAIL: lintian reports $errors errors on $package" >&2; exit 1; }
# Warnings are named in docs/packaging.md's list, as "`TAG`".
unlisted=()
while IFS= read -r tag; do
  grep -qF -- "\`$tag\`" docs/packaging.md || unlisted+=("$tag")
done < <(sed -n 's/^W: [^:]*: \([a-z0-9+.-]*\).*/\1/p' "$report" | sort -u)
[ ${#unlisted[@]} -eq 0 ] ||
  { echo "FAIL: lintian warnings not listed in docs/packaging.md: ${unlisted[*]}" >&2; exit 1; }
echo "lintian on $package: no error; $(grep -c '^W: ' "$report" || true) warnings, each listed in docs/packaging.md"
