#!/usr/bin/env bash
# The shared library needs no C++ runtime (see ostrel/README.md, "Library
# code"): it names no library but the C library and the loader, imports no
# symbol of the C++ runtime or of the unwinder, and holds no exception tables.
# The link itself already refuses an undefined symbol (--no-undefined against
# the C library and libgcc alone); this catches a build that brings the
# runtime back some other way.
#
# Usage: runtime_free_test.sh LIBRARY
set -euo pipefail
library=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

needed=$(readelf -dW "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
unexpected=$(grep -v -x -e 'libc.so.6' -e 'ld-linux-x86-64.so.2' -e 'ld-linux-aarch64.so.1' <<<"$needed" || true)
[ -z "$unexpected" ] || fail "$library needs $unexpected"

imports=$(nm -D --undefined-only "$library" | awk '{print $NF}')
runtime=$(grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)' <<<"$imports" | grep -v -x -e '__cxa_finalize@GLIBC_2.2.5' \
  -e '__cxa_atexit@GLIBC_2.2.5' -e '__cxa_thread_atexit_impl@GLIBC_2.18' || true)
[ -z "$runtime" ] || fail "$library imports symbols of the C++ runtime: $runtime"

if readelf -SW "$library" | grep -q '\.gcc_except_table'; then
  fail "$library holds exception tables: library code must not use exceptions"
fi
echo "$library: C library only"
