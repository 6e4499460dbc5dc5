# Sourced by the scripts in scripts/: makes sure a fresh Debian or Ubuntu
# machine has the packages a script needs.
#
#   require_packages [--without-tests] [--with-capture]
#       cmake, make, a C++ compiler (g++), GoogleTest (libgtest-dev),
#       pkg-config (the installed library's test builds a C program with it),
#       scdoc (the manual pages' sources into roff), man-db with groff-base
#       (the manual pages' test renders them with man -l), and for plcsim's
#       web endpoint and its tests cpp-httplib, OpenSSL, nlohmann-json and
#       libcurl (without them plcsim is built without it); with
#       --without-tests only what builds the programs (cmake, make, g++), as
#       scripts/demo.sh needs; with --with-capture also tshark, for the capture
#       test (which skips without it, so a missing tshark alone only prints
#       how to install it).
#   install_packages_or_stop PACKAGE...
#       installs the packages with apt-get when running as root; otherwise
#       prints the one command that installs them and exits with 1.

install_packages_or_stop() {
  [ $# -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "missing: $* (Debian/Ubuntu package names); install them and run again" >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing $*" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    apt-get install -y -q --no-install-recommends "$@" >&2
    return 0
  fi
  echo "missing: $*; install with:" >&2
  echo "    sudo apt-get install -y $*" >&2
  exit 1
}

require_packages() {
  local needed=() tests=true capture=false
  for option in "$@"; do
    case $option in
      --without-tests) tests=false ;;
      --with-capture) capture=true ;;
    esac
  done
  command -v cmake >/dev/null 2>&1 || needed+=(cmake)
  command -v make >/dev/null 2>&1 || needed+=(make)
  command -v g++ >/dev/null 2>&1 || needed+=(g++)
  if $tests; then
    [ -f /usr/include/gtest/gtest.h ] || needed+=(libgtest-dev)
    command -v pkg-config >/dev/null 2>&1 || needed+=(pkgconf)
    command -v scdoc >/dev/null 2>&1 || needed+=(scdoc)
    command -v man >/dev/null 2>&1 || needed+=(man-db)
    command -v groff >/dev/null 2>&1 || needed+=(groff-base)
    [ -f /usr/include/httplib.h ] || needed+=(libcpp-httplib-dev)
    [ -f /usr/include/openssl/ssl.h ] || needed+=(libssl-dev)
    [ -f /usr/include/nlohmann/json.hpp ] || needed+=(nlohmann-json3-dev)
    [ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] ||
      needed+=(libcurl4-openssl-dev)
  fi
  if $capture && ! command -v tshark >/dev/null 2>&1; then
    if [ ${#needed[@]} -gt 0 ] || { [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; }; then
      needed+=(tshark)
    else
      echo "note: without tshark the capture test is skipped; to run it: sudo apt-get install -y tshark" >&2
    fi
  fi
  install_packages_or_stop "${needed[@]}"
}
