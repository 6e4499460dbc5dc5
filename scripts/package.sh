#!/usr/bin/env bash
# Release packages for Linux and Windows, written to dist/:
#   vondrik-VERSION-linux-ARCH.tar.gz   the install tree (bin/, lib/<multiarch>/, include/,
#                                       share/vondrik/, share/doc/, share/man/), for any prefix
#   vondrik_VERSION_ARCH.deb            the same tree below /usr, checked by lintian
#   vondrik-VERSION-windows-x64.zip     vondrik.exe, ostrel.dll, vondrik-web.dll, plcsim.exe, examples, README.txt
# Both systems are built in Release mode (build-release/, build-windows-release/);
# VERSION is VONDRIK_VERSION from the root CMakeLists.txt. The Debian package
# is then checked with lintian (no error, no override; its warnings are
# printed and listed in docs/packaging.md) and unpacked into a scratch root
# and run (scripts/test-package.sh); scripts/test-package-install.sh installs
# it for real. Installs what a fresh Debian/Ubuntu machine lacks when running
# as root.
#   scripts/package.sh               all three packages
#   scripts/package.sh --linux-only  the tarball and the .deb, without the
#                                    Windows cross-compiler
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
windows=true
case "${1:-}" in
  -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
  --linux-only) windows=false ;;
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
command -v scdoc >/dev/null 2>&1 || missing+=(scdoc)
command -v lintian >/dev/null 2>&1 || missing+=(lintian)
if $windows; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
fi
install_packages_or_stop "${missing[@]}"

. scripts/lib/build.sh
jobs=$(build_jobs)
dist=$root/dist
rm -rf "$dist"
mkdir -p "$dist"

echo "== Linux release build (build-release/)"
# The prefix /usr gives the Debian package its library directory
# (lib/<multiarch>); the tarball's tree works under any prefix all the same.
cmake -S . -B build-release "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF \
  -DVONDRIK_MANPAGES=ON -DCMAKE_INSTALL_PREFIX=/usr -DVONDRIK_PACKAGE_DIR="$dist" >/dev/null
cmake --build build-release -j "$jobs"
(cd build-release && cpack)
rm -rf "$dist/_CPack_Packages"

if $windows; then
  echo "== Windows release build (build-windows-release/)"
  cmake -S . -B build-windows-release "${compiler_cache_args[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVONDRIK_TESTS=OFF -DVONDRIK_PACKAGE_DIR="$dist" >/dev/null
  cmake --build build-windows-release -j "$jobs" --target windows-zip
fi

echo "== lintian on the Debian package"
scripts/lintian-package.sh "$dist"/vondrik_*.deb

echo "== checking the Debian package"
scripts/test-package.sh "$dist"/vondrik_*.deb

echo
echo "== packages in dist/"
ls -l "$dist"
