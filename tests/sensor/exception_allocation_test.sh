#!/usr/bin/env bash
# The program allocates its exceptions itself (src/run/exception_allocation.cpp):
# the C++ runtime's allocator, whose initialiser reserves an emergency pool
# on the heap at every start, is not linked in, and nothing else runs before
# main but the toolchain's own frame set-up. A build that brings the
# runtime's allocator back (or a second definition of its functions) fails
# here or at the link.
#
# Usage: exception_allocation_test.sh PROGRAM
set -euo pipefail
program=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

symbols=$(nm --defined-only "$program")
# (The dependent exceptions' pair is dropped with the sections no code uses.)
for symbol in __cxa_allocate_exception __cxa_free_exception; do
  grep -q " T $symbol\$" <<<"$symbols" || fail "$program does not define $symbol"
done
if grep -q -e '_GLOBAL__sub_I_eh_alloc' -e 'emergency_pool' <<<"$symbols"; then
  fail "$program links in the C++ runtime's exception allocator and its emergency pool"
fi
# One initialiser: frame_dummy, which every program of the toolchain has.
size=$(readelf -dW "$program" | sed -n 's/.*(INIT_ARRAYSZ) *\([0-9]*\) (bytes)/\1/p')
[ "${size:-0}" -le 8 ] || fail "$program runs $((size / 8)) initialisers before main (one expected)"
echo "$program: exceptions allocated by the program, no initialiser of the runtime"
