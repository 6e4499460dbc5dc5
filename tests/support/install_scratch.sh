# Sourced by the tests of an installed tree: a scratch directory ($scratch)
# that is removed at exit together with every simulator started through
# scripts/lib/plcsim.sh, and fail MESSAGE, which ends the test.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/plcsim.sh"
scratch=$(mktemp -d)
cleanup() {
  stop_plcsims
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
