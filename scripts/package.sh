#!/usr/bin/env bash
# Release packages for Linux and Windows, written to dist/:
#   vondrik-VERSION-linux-ARCH.tar.gz   the install tree (bin/, lib/, include/, share/vondrik/)
#   vondrik_VERSION_ARCH.deb            the same tree below /opt/vondrik
#   vondrik-VERSION-windows-x64.zip     vondrik.exe, ostrel.dll, plcsim.exe, examples, README.txt
# Both systems are built in Release mode (build-release/, build-windows-release/);
# VERSION is VONDRIK_VERSION from the root CMakeLists.txt. The Debian package
# is then installed into a scratch root and run (scripts/test-package.sh).
# Installs what a fresh Debian/Ubuntu machine lacks when running as root.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
case "${1:-}" in
  -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
  "") ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac

. scripts/lib/require-packages.sh
. scripts/lib/compiler-cache.sh
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
install_packages_or_stop "${missing[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
dist=$root/dist
rm -rf "$dist"
mkdir -p "$dist"

echo "== Linux release build (build-release/)"
cmake -S . -B build-release "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF \
  -DVONDRIK_PACKAGE_DIR="$dist" >/dev/null
cmake --build build-release -j "$jobs"
(cd build-release && cpack)
rm -rf "$dist/_CPack_Packages"

echo "== Windows release build (build-windows-release/)"
cmake -S . -B build-windows-release "${compiler_cache_args[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF -DVONDRIK_PACKAGE_DIR="$dist" >/dev/null
cmake --build build-windows-release -j "$jobs" --target windows-zip

echo "== checking the Debian package"
scripts/test-package.sh "$dist"/vondrik_*.deb

echo
echo "== packages in dist/"
ls -l "$dist"
