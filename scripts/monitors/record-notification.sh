#!/bin/sh
# The notification command of the monitor tests: appends its arguments after
# the first (the file to write to), tab-separated, as one line to that file;
# a line feed inside an argument (Icinga 2 passes the long output with the
# output) is written as \n.
#   record-notification.sh FILE TYPE HOST SERVICE STATE OUTPUT
file=$1
shift
{
  printf '%s' "$1"
  shift
  for argument in "$@"; do printf '\t%s' "$argument"; done
  printf '\n'
} | awk 'NR > 1 { printf "\\n" } { printf "%s", $0 } END { printf "\n" }' >>"$file"
