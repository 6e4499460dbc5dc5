# Sourced by the scripts in scripts/: how many jobs a build runs, and building
# the sensor and the simulator.
#
#   build_jobs
#       prints the number of parallel jobs for cmake --build and ctest -j:
#       VONDRIK_JOBS when it is set (a whole number from 1 up), otherwise the
#       machine's cores (nproc; 2 where nproc is missing). A shared machine
#       sets VONDRIK_JOBS lower.
#   programs_missing BUILD_DIR
#       true when BUILD_DIR lacks the vondrik or the plcsim program.
#   build_programs BUILD_DIR [--also=TARGET...] [CMAKE_ARG...]
#       configures BUILD_DIR with the CMake arguments (ccache in front of the
#       compilers when it is installed; cmake's configure output dropped) and
#       builds vondrik and plcsim, and each TARGET named with --also, with
#       build_jobs jobs, the build's output on standard output.

build_jobs() {
  local jobs=${VONDRIK_JOBS:-}
  if [ -z "$jobs" ]; then
    nproc 2>/dev/null || echo 2
    return 0
  fi
  case $jobs in
    *[!0-9]* | 0*)
      echo "VONDRIK_JOBS=$jobs: the number of build jobs must be a whole number from 1 up" >&2
      return 2 ;;
  esac
  echo "$jobs"
}

programs_missing() {
  [ ! -x "$1/vondrik" ] || [ ! -x "$1/plcsim" ]
}

build_programs() {
  local build=$1 jobs argument targets=(vondrik plcsim) cmake_args=()
  shift
  for argument in "$@"; do
    case $argument in
      --also=*) targets+=("${argument#--also=}") ;;
      *) cmake_args+=("$argument") ;;
    esac
  done
  jobs=$(build_jobs) || return
  . "$(dirname "${BASH_SOURCE[0]}")/compiler-cache.sh"
  cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$build" "${compiler_cache_args[@]}" "${cmake_args[@]}" \
    >/dev/null && cmake --build "$build" -j "$jobs" --target "${targets[@]}"
}
