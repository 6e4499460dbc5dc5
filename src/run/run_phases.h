// The phases of the run sequence that reach the controller: creating the
// client, connecting, the clock, the block selection and query, the closing
// message and the disconnect. The sequence calls them in its fixed order;
// each phase may end the run through AbortRun or EndRun.
#pragma once

#include <string>

#include "run/run_state.h"

namespace vondrik {

// Step 10: creates state.client.
void CreateClient(RunState& state);

// Step 12: connects by rack and slot or, for LOGO!, by TSAPs; reports a
// failure into the document. True when connected.
bool ConnectPhase(RunState& state);

// Step 13 (not for LOGO!): reads the controller clock into state.plcClock and
// traces it.
void ReadClockPhase(RunState& state);

// Step 14: sets state.blockType and state.blockNumber from the command line,
// or aborts the run on a block type outside the list.
void SelectBlockPhase(RunState& state);

// Step 15: queries the block information, traces it, writes the flag channels.
void QueryBlockPhase(RunState& state);

// Step 16: the closing message; the sequence writes it while no error was reported.
std::string ClosingMessagePhase(RunState& state);

// Step 17, and part of the run abort: disconnects the client.
void DisconnectClient(RunState& state);

// Part of every orderly end after step 10: releases the client.
void DestroyClient(RunState& state);

}  // namespace vondrik
