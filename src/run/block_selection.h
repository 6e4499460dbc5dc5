// The block selection taken from the command line (block type, "=", number,
// ",", as in "DB=20,") and the closing message of a successful run.
#pragma once

#include <string>

namespace vondrik {

struct RunState;

// Appends one space to the command line (it stays for the rest of the run),
// sets the run's block type and number, or aborts the run on a block type
// outside the list. A number that is no integer is a conversion failure.
void SelectBlock(RunState& run);

// "(SPS) " + description + " - Block-Info: " + the block selection, or the
// selection's part before "," + " / " + the channel description when the
// profile describes the block.
std::string ClosingMessage(const RunState& run);

}  // namespace vondrik
