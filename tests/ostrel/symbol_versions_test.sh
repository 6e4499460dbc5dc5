#!/usr/bin/env bash
# The library's binary interface as objdump -T shows it: every function of
# ostrel.h in the symbol version node of the release that added it, each node
# inheriting the one before, and no other symbol exported. A released node
# never changes: this list only grows by new nodes.
#
# Usage: symbol_versions_test.sh LIBRARY
set -euo pipefail
library=$1

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expected_functions=$(sort <<'LIST'
OSTREL_1.0 Cli_Create
OSTREL_1.0 Cli_Destroy
OSTREL_1.0 Cli_SetConnectionType
OSTREL_1.0 Cli_ConnectTo
OSTREL_1.0 Cli_SetConnectionParams
OSTREL_1.0 Cli_Connect
OSTREL_1.0 Cli_Disconnect
OSTREL_1.0 Cli_GetConnected
OSTREL_1.0 Cli_GetPduLength
OSTREL_1.0 Cli_GetPlcDateTime
OSTREL_1.0 Cli_GetAgBlockInfo
OSTREL_1.0 Cli_ErrorText
OSTREL_1.1 Cli_GetAgBlockInfoEx
OSTREL_1.1 Cli_ReadSzl
OSTREL_1.1 Cli_SetTimeBudget
OSTREL_1.1 Cli_GetVersion
OSTREL_1.1 Cli_SetParam
OSTREL_1.1 Cli_GetParam
OSTREL_1.2 Cli_ListBlocks
OSTREL_1.2 Cli_ListBlocksOfType
OSTREL_1.2 Cli_GetAgBlockInfoMany
OSTREL_1.3 Cli_ReadBlockImage
OSTREL_1.3 Cli_GetBlockImageLayout
OSTREL_1.4 Cli_ListBlocksOfTypeEx
OSTREL_1.5 Cli_SetExchangeTrace
LIST
)
# Each node and the one it inherits ("-" for the first).
expected_nodes=$(cat <<'LIST'
OSTREL_1.0 -
OSTREL_1.1 OSTREL_1.0
OSTREL_1.2 OSTREL_1.1
OSTREL_1.3 OSTREL_1.2
OSTREL_1.4 OSTREL_1.3
OSTREL_1.5 OSTREL_1.4
LIST
)

symbols=$(objdump -T "$library") || fail "objdump cannot read $library"
# Defined dynamic symbols: "ADDRESS FLAGS SECTION SIZE VERSION NAME".
defined=$(awk '$NF != "" && $0 ~ /^[0-9a-f]+ / && $0 !~ /\*UND\*/ {print $(NF-1), $NF}' <<<"$symbols" | sort)
functions=$(grep ' Cli_' <<<"$defined" || true)
if [ "$functions" != "$expected_functions" ]; then
  fail "exported functions and their nodes differ from the released ones:
$(diff <(echo "$expected_functions") <(echo "$functions") || true)"
fi
# Besides the functions only the nodes' own names may appear.
others=$(grep -v ' Cli_' <<<"$defined" | awk '$1 != $2' || true)
[ -z "$others" ] || fail "exported beyond the functions of ostrel.h: $others"

# The version definitions after the file's own: "N FLAGS HASH NODE", then a
# line with the node it inherits, if any.
nodes=$(objdump -p "$library" | awk '
  /^Version definitions:/ {inside = 1; next}
  inside && NF == 0 {inside = 0}
  inside && $1 ~ /^[0-9]+$/ {if (node != "") print node, parent; node = $4; parent = "-"; next}
  inside && NF == 1 {parent = $1}
  END {if (node != "") print node, parent}' | grep '^OSTREL_' || true)
[ "$nodes" = "$expected_nodes" ] || fail "version nodes differ:
$(diff <(echo "$expected_nodes") <(echo "$nodes") || true)"
echo "symbol versions: $(wc -l <<<"$functions") functions in $(wc -l <<<"$nodes") nodes"
