#!/bin/sh
# The notification command of the monitor tests: appends its arguments after
# the first (the file to write to), tab-separated, as one line to that file.
#   record-notification.sh FILE TYPE SERVICE STATE OUTPUT
file=$1
shift
{
  printf '%s' "$1"
  shift
  for argument in "$@"; do printf '\t%s' "$argument"; done
  printf '\n'
} >>"$file"
