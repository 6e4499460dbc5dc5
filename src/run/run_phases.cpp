// The controller phases of the run sequence, each handing over to the part
// of the sensor that does the work.
#include "run/run_phases.h"

#include "plc/block_info.h"
#include "plc/plc_connection.h"
#include "plc/s7_client.h"
#include "run/block_selection.h"

namespace vondrik {

void CreateClient(RunState& state) { state.client = std::make_unique<TS7Client>(); }

bool ConnectPhase(RunState& state) { return ConnectPlc(state); }

void ReadClockPhase(RunState& state) { ReadPlcClock(state); }

void SelectBlockPhase(RunState& state) { SelectBlock(state); }

void QueryBlockPhase(RunState& state) { QueryBlock(state, state.blockType, state.blockNumber); }

std::string ClosingMessagePhase(RunState& state) { return ClosingMessage(state); }

void DisconnectClient(RunState& state) {
  if (state.client) state.client->Disconnect();
}

void DestroyClient(RunState& state) { state.client.reset(); }

}  // namespace vondrik
