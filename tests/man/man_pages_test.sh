#!/usr/bin/env bash
# The manual pages as a reader gets them: man -l renders vondrik(1),
# ostrel(3) and plcsim(1) without a warning from man or groff, plcsim(1)
# names every option of plcsim's usage text, vondrik(1) names every
# option that vondrik --help names, and ostrel(3) describes every function
# that ostrel.h declares.
#
# Usage: man_pages_test.sh VONDRIK VONDRIK_PAGE OSTREL_PAGE OSTREL_HEADER PLCSIM PLCSIM_PAGE
set -euo pipefail
vondrik=$1
vondrik_page=$2
ostrel_page=$3
header=$4
plcsim=$5
plcsim_page=$6

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v man >/dev/null 2>&1 || fail "man is not installed (Debian: man-db and groff-base)"

# Renders a page as plain text, without hyphenation or justification, so
# that every name stands whole on a line; any diagnostic fails.
render() {
  local page=$1 text=$2 status=0
  LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings --no-hyphenation --no-justification -l "$page" \
    2>"$scratch/warnings" | col -b >"$text" || status=$?
  [ "$status" -eq 0 ] || fail "man -l $page exited with $status: $(cat "$scratch/warnings")"
  [ ! -s "$scratch/warnings" ] || fail "man -l $page warns: $(cat "$scratch/warnings")"
  [ -s "$text" ] || fail "man -l $page rendered nothing"
}

# Whether NAME stands in FILE as a word of its own (not as a part of a longer
# option or identifier).
names() {
  awk -v name="$2" '
    {
      line = $0
      while ((at = index(line, name)) > 0) {
        before = at > 1 ? substr(line, at - 1, 1) : ""
        after = substr(line, at + length(name), 1)
        if (before !~ /[A-Za-z0-9_-]/ && after !~ /[A-Za-z0-9_-]/) { found = 1; exit }
        line = substr(line, at + 1)
      }
    }
    END { exit !found }' "$1"
}

render "$vondrik_page" "$scratch/vondrik.txt"
grep -q '^NAME$' "$scratch/vondrik.txt" || fail "vondrik(1) has no NAME section"
for section in SYNOPSIS DESCRIPTION OPTIONS CHECKS DIALECTS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" "$scratch/vondrik.txt" || fail "vondrik(1) has no $section section"
done

# Every option of the usage text: long options (each dialect on its own),
# short options and the "--" that ends them.
"$vondrik" --help >"$scratch/usage" || fail "vondrik --help exited with $?"
options=$(grep -oE -- '(^|[ ,])(--dialect=[a-z]+|--[a-z][a-z-]*|-[A-Za-z])([ =,]|$)' "$scratch/usage" |
  sed -E 's/^[ ,]//; s/[ =,]$//' | sort -u)
[ "$(wc -l <<<"$options")" -ge 15 ] || fail "too few options read from vondrik --help: $options"
grep -q '^  --  ' "$scratch/usage" && options+=$'\n--'
missing=()
while IFS= read -r option; do
  names "$scratch/vondrik.txt" "$option" || missing+=("$option")
done <<<"$options"
[ ${#missing[@]} -eq 0 ] || fail "vondrik(1) does not name the options ${missing[*]} of vondrik --help"

render "$ostrel_page" "$scratch/ostrel.txt"
for section in NAME SYNOPSIS DESCRIPTION FUNCTIONS "RETURN VALUE" "SEE ALSO"; do
  grep -qx "$section" "$scratch/ostrel.txt" || fail "ostrel(3) has no $section section"
done
functions=$(sed -nE 's/^OSTREL_API[^(]*[ *](Cli_[A-Za-z0-9_]+)\(.*/\1/p' "$header" | sort -u)
[ "$(wc -l <<<"$functions")" -ge 20 ] || fail "too few functions read from $header: $functions"
# The synopsis gives each prototype, the FUNCTIONS section each description.
sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$scratch/ostrel.txt" >"$scratch/synopsis"
sed -n '/^FUNCTIONS$/,/^RETURN VALUE$/p' "$scratch/ostrel.txt" >"$scratch/functions"
missing=()
while IFS= read -r function; do
  grep -qE "[ *]$function\(" "$scratch/synopsis" && grep -qE "(^| )$function\(" "$scratch/functions" ||
    missing+=("$function")
done <<<"$functions"
[ ${#missing[@]} -eq 0 ] || fail "ostrel(3) lacks the prototype or description of ${missing[*]}"
sed -n '/^ *Cli_Destroy(/,/^ *Cli_SetConnectionType(/p' "$scratch/functions" | grep -q "address" ||
  fail "ostrel(3) does not warn at Cli_Destroy that it takes the handle's address"
# plcsim(1) names every option of plcsim's usage text (printed, with exit
# code 2, for a command line without --config).
render "$plcsim_page" "$scratch/plcsim.txt"
code=0
"$plcsim" >/dev/null 2>"$scratch/plcsim-usage" || code=$?
[ "$code" -eq 2 ] || fail "plcsim without arguments exited with $code, not 2"
plcsim_options=$(grep -oE -- '--[a-z][a-z-]*' "$scratch/plcsim-usage" | sort -u)
[ "$(wc -l <<<"$plcsim_options")" -ge 4 ] || fail "too few options read from plcsim's usage: $plcsim_options"
missing=()
while IFS= read -r option; do
  names "$scratch/plcsim.txt" "$option" || missing+=("$option")
done <<<"$plcsim_options"
[ ${#missing[@]} -eq 0 ] || fail "plcsim(1) does not name the options ${missing[*]} of plcsim's usage"
echo "manual pages: all three render without warnings; vondrik(1) names $(wc -l <<<"$options") options, ostrel(3) $(wc -l <<<"$functions") functions"
