# Sourced by the scripts that configure a build. Sets compiler_cache_args:
# the CMake arguments that put ccache in front of every compiler when it is
# installed, and take it out again when it is not. A build repeated with the
# same flags (the next CI run, a branch switched back, a build directory
# removed) then costs a cache lookup per file instead of a compilation.
#   cmake -S . -B build "${compiler_cache_args[@]}" ...
if command -v ccache >/dev/null 2>&1; then
  compiler_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the project count relative to it, and the build directory's
  # own path is left out of the key: a fresh clone in another folder (as CI
  # makes) then finds what an earlier checkout compiled.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
else
  compiler_cache_args=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
# Not every project configured so compiles C; CMake need not warn about that.
compiler_cache_args+=(--no-warn-unused-cli)
