#!/usr/bin/env bash
# The Windows build and its tests, run on Linux:
#   1. cross-compiles vondrik.exe, ostrel.dll and plcsim.exe with mingw-w64 in
#      build-windows/ (and the Linux build in build/, for plcsim and the
#      end-to-end test programs),
#   2. runs the unit tests under Wine,
#   3. runs the end-to-end suite with vondrik.exe under Wine against the Linux
#      plcsim (VONDRIK_SENSOR_COMMAND; paths are expected with "\" and Z:),
#   4. runs the web transport's tests with the WinHTTP probe under Wine
#      against the Linux plcsim's HTTPS endpoint (VONDRIK_WEB_PROBE_COMMAND),
#   5. runs the Linux and the Windows sensor against the same simulator and
#      compares standard output, standard error, exit code and trace byte for
#      byte, checks that plcsim.exe serves, that the zip holds every DLL the
#      web route loads (or it is Windows' own) and that its vondrik.exe takes
#      the web route, and that vondrik.exe does not start without ostrel.dll.
# Installs the cross compiler and Wine when missing (as root). One scratch Wine
# prefix and one wineserver serve the whole run and are removed at its end.
#   scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
case "${1:-}" in
  -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
  "") ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac

. scripts/lib/require-packages.sh
. scripts/lib/plcsim.sh
. scripts/lib/compiler-cache.sh
require_packages
find_wine_program() {  # Debian keeps wine64 and wineserver in /usr/lib/wine
  command -v "$1" 2>/dev/null || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } || true
}
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
[ -n "$(find_wine_program wine64)" ] || missing+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
install_packages_or_stop "${missing[@]}"
wine=$(find_wine_program wine64)
wineserver=$(find_wine_program wineserver)

. scripts/lib/build.sh
jobs=$(build_jobs)
started=$SECONDS
failures=()
step() { echo; echo "== $* ($((SECONDS - started)) s)"; }
fail() { echo "FAILED: $*" >&2; failures+=("$*"); }

export WINEDEBUG=-all WINEARCH=win64
WINEPREFIX=$(mktemp -d /tmp/vondrik-wine-XXXXXX)
export WINEPREFIX
scratch=$(mktemp -d /tmp/vondrik-windows-XXXXXX)
cleanup() {
  stop_plcsims
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$scratch"
}
trap cleanup EXIT

step "Wine: prefix $WINEPREFIX, one wineserver for the run"
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1

step "Linux build (build/)"
cmake -S . -B build "${compiler_cache_args[@]}" >/dev/null
cmake --build build -j "$jobs"

step "Windows cross build (build-windows/)"
cmake -S . -B build-windows "${compiler_cache_args[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows -j "$jobs"

# Wine very rarely fails to start a process (seen once in about a thousand
# starts: no output at all); a test that fails is run once more.
wine_retry=(--repeat until-pass:2)

step "unit tests under Wine"
ctest --test-dir build-windows -j "$jobs" --output-on-failure "${wine_retry[@]}" || fail "unit tests under Wine"

step "end-to-end suite with vondrik.exe under Wine"
# (InstalledTree checks the Linux install tree only.)
VONDRIK_SENSOR_COMMAND="$wine $root/build-windows/vondrik.exe" \
  ctest --test-dir build/tests/e2e -j "$jobs" --output-on-failure "${wine_retry[@]}" -E '^InstalledTree[.]' ||
  fail "end-to-end suite under Wine"

step "web transport: the WinHTTP probe under Wine against the Linux plcsim's HTTPS endpoint"
if [ -x build/tests/web/web_transport_tests ]; then
  VONDRIK_WEB_PROBE_COMMAND="$wine $root/build-windows/tests/web/web_transport_probe.exe" \
    ctest --test-dir build/tests/web -j "$jobs" --output-on-failure "${wine_retry[@]}" ||
    fail "web transport under Wine"
else
  fail "web transport under Wine: build/tests/web/web_transport_tests not built (plcsim without its web endpoint)"
fi

# ---- Linux and Windows sensor side by side --------------------------------

# A profile with CR LF line ends: write_profile FILE ADDRESS TYPE [LINE...]
write_profile() {
  local file=$1 address=$2 type=$3
  shift 3
  printf '%s\r\n' "IP-Addr....: $address" "SPS-Rack...: 0" "SPS-Slot...: 2" \
    "SPS-Type...: $type" "SPS-ConTyp.: P" "$@" "Description: Press 7 & 8" \
    "* DB.20: Recipe data" "* FB.3: Clamp control" >"$file"
}

# Runs one sensor in base directory: run_sensor RESULT_DIR BASE COMMAND...
run_sensor() {
  local result=$1 base=$2
  shift 2
  mkdir -p "$result"
  rm -f "$base/Profiler.Trc"
  local code=0
  (cd "$base" && "$@" >"$result/out" 2>"$result/err" </dev/null) || code=$?
  echo "$code" >"$result/code"
  if [ -f "$base/Profiler.Trc" ]; then
    sed 's/^[0-2][0-9]:[0-5][0-9]:[0-5][0-9] //' "$base/Profiler.Trc" >"$result/trace"
  fi
}

# Runs both sensors with the same arguments in their own base directories
# (same profiles) and compares everything they wrote.
compare_sensors() {
  local name=$*
  local case_dir="$scratch/results/$RANDOM"
  run_sensor "$case_dir/linux" "$scratch/base-linux" "$root/build/vondrik" "$@"
  run_sensor "$case_dir/windows" "$scratch/base-windows" "$wine" "$root/build-windows/vondrik.exe" "$@"
  if diff -r "$case_dir/linux" "$case_dir/windows" >/dev/null; then
    echo "same bytes: vondrik $name (exit code $(cat "$case_dir/linux/code"))"
  else
    diff -r "$case_dir/linux" "$case_dir/windows" | cat -A | head -20 >&2
    fail "Linux and Windows sensor differ: vondrik $name"
  fi
}

step "Linux and Windows sensor against the same Linux plcsim"
# A fixed clock, so that both runs read the same controller time.
sed 's/^clock host$/clock 2024-03-05 06:07:08/' examples/plcsim.conf >"$scratch/s7.conf"
sed 's/^clock host$/clock 2024-03-05 06:07:08/' examples/plcsim-logo.conf >"$scratch/logo.conf"
start_plcsim "$scratch" build/plcsim --config "$scratch/s7.conf" --port 0
s7_port=$plcsim_port
start_plcsim "$scratch" build/plcsim --config "$scratch/logo.conf" --port 0
logo_port=$plcsim_port
for base in "$scratch/base-linux" "$scratch/base-windows"; do
  mkdir -p "$base"
  write_profile "$base/Press.Prf" "127.0.0.1:$s7_port" "S7 - 300"
  write_profile "$base/Profiler.Prf" "127.0.0.1:$s7_port" "S7 - 300" "SPS-Profile: Press.Prf"
  write_profile "$base/Logo.Prf" "127.0.0.1:$logo_port" "LOGO!" "SPS-Local..: 10.00" "SPS-Remote.: 20.00"
  write_profile "$base/Refused.Prf" "127.0.0.1:1" "S7 - 300"
done
compare_sensors Press.Prf DB=20,
compare_sensors --dialect=statistic Press.Prf FB=3,
compare_sensors --dialect=context Press.Prf db=\$14,
compare_sensors Press.Prf DB=99,
compare_sensors Press.Prf XX=5,
compare_sensors --dialect=statistic Logo.Prf DB=1,
compare_sensors --dialect=context Refused.Prf DB=20,
compare_sensors Profiler.Prf DB=20, "# after the update"
compare_sensors Press.Prf DB=x20,

step "plcsim.exe under Wine serves the Linux sensor"
if start_plcsim "$scratch" "$wine" build-windows/plcsim.exe --config "Z:$scratch/s7.conf" --port 0; then
  for base in "$scratch/base-linux" "$scratch/base-windows"; do
    write_profile "$base/Press.Prf" "127.0.0.1:$plcsim_port" "S7 - 300"
  done
  run_sensor "$scratch/exe-sim" "$scratch/base-linux" "$root/build/vondrik" Press.Prf DB=20,
  run_sensor "$scratch/exe-sim-windows" "$scratch/base-windows" "$wine" "$root/build-windows/vondrik.exe" Press.Prf DB=20,
  if grep -q "Flag No 7" "$scratch/exe-sim/out" && diff -r "$scratch/exe-sim" "$scratch/exe-sim-windows" >/dev/null; then
    echo "plcsim.exe answered both sensors alike"
  else
    fail "plcsim.exe under Wine"
  fi
else
  fail "plcsim.exe did not start under Wine"
fi

step "the zip: every DLL the web route loads is in it or Windows' own"
# Windows' own DLLs that the zip's files may import (case ignored).
system_dlls=" kernel32.dll msvcrt.dll shell32.dll ws2_32.dll winhttp.dll crypt32.dll bcrypt.dll advapi32.dll "
cmake --build build-windows -j "$jobs" --target windows-zip >/dev/null
mkdir -p "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$root"/build-windows/packages/vondrik-*-windows-x64.zip)
zip_dir=$(echo "$scratch"/zip/vondrik-*-windows-x64)
if [ ! -f "$zip_dir/vondrik-web.dll" ]; then
  fail "the zip has no vondrik-web.dll"
fi
for file in "$zip_dir"/*.exe "$zip_dir"/*.dll; do
  while read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    if [[ "$system_dlls" != *" $lower "* ]] && [ ! -f "$zip_dir/$dll" ]; then
      fail "$(basename "$file") imports $dll, which is neither in the zip nor Windows' own"
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
echo "imports: $(for file in "$zip_dir"/*.exe "$zip_dir"/*.dll; do x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'; done | sort -fu | tr '\n' ' ')"

step "the zip's vondrik.exe takes the web route against the Linux plcsim's HTTPS endpoint"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$scratch/web-key.pem" -out "$scratch/web-cert.pem" 2>/dev/null
pin=$(openssl x509 -in "$scratch/web-cert.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
if start_plcsim "$scratch" build/plcsim --config examples/plcsim-web.conf --port 0 --web-port 0 \
  --web-cert "$scratch/web-cert.pem" --web-key "$scratch/web-key.pem"; then
  run_sensor "$scratch/zip-web" "$scratch/zip" "$wine" "$zip_dir/vondrik.exe" --route=web --health --dialect=nagios \
    -H "127.0.0.1:$plcsim_web_port" "--tls-pin=$pin"
  if grep -q "^VONDRIK" "$scratch/zip-web/out" && ! grep -q "web route's module\|Unit Connection" "$scratch/zip-web/out"; then
    echo "web run from the zip: $(head -c 120 "$scratch/zip-web/out")"
  else
    cat "$scratch/zip-web/out" "$scratch/zip-web/err" >&2
    fail "the zip's vondrik.exe on the web route"
  fi
  rm "$zip_dir/vondrik-web.dll"
  run_sensor "$scratch/zip-no-module" "$scratch/zip" "$wine" "$zip_dir/vondrik.exe" --route=web --health \
    --dialect=nagios -H "127.0.0.1:$plcsim_web_port" "--tls-pin=$pin"
  if grep -q "vondrik-web.dll is not installed beside the program" "$scratch/zip-no-module/out"; then
    echo "without vondrik-web.dll: $(head -c 160 "$scratch/zip-no-module/out")"
  else
    cat "$scratch/zip-no-module/out" "$scratch/zip-no-module/err" >&2
    fail "vondrik.exe without vondrik-web.dll"
  fi
else
  fail "plcsim with its web endpoint did not start"
fi

step "vondrik.exe without ostrel.dll"
mkdir -p "$scratch/no-dll"
cp build-windows/vondrik.exe "$scratch/no-dll/"
run_sensor "$scratch/no-dll-result" "$scratch/no-dll" "$wine" "$scratch/no-dll/vondrik.exe" Press.Prf DB=20,
if [ "$(cat "$scratch/no-dll-result/code")" != 0 ] && [ ! -s "$scratch/no-dll-result/out" ]; then
  echo "does not start (exit code $(cat "$scratch/no-dll-result/code")), writes nothing"
else
  fail "vondrik.exe started without ostrel.dll"
fi

echo
if [ ${#failures[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failures[@]}" >&2
  echo "== Windows tests failed after $((SECONDS - started)) s" >&2
  exit 1
fi
echo "== Windows tests passed in $((SECONDS - started)) s"
