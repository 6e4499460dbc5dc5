// The controller phases as they stand before the sensor can reach a
// controller: no client is created and no connection is made, so a run with a
// complete profile writes the document header and goes straight to its
// normal end (footer, exit code 0). Each phase is filled in where it says.
#include "run/run_phases.h"

namespace vondrik {

void CreateClient(RunState&) {
  // Creates the client once the PLC access exists.
}

bool ConnectPhase(RunState&) {
  // Without a client there is no connection; the sequence ends the run as it
  // does after a failed connection, only without an error entry.
  return false;
}

void ReadClockPhase(RunState&) {}

void SelectBlockPhase(RunState&) {}

void QueryBlockPhase(RunState&) {}

std::string ClosingMessagePhase(RunState&) { return {}; }

void DisconnectClient(RunState&) {}

void DestroyClient(RunState& state) { state.client.reset(); }

}  // namespace vondrik
