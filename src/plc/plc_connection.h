// The connection to the controller, by rack and slot with a connection type
// or, for LOGO! controllers, by a pair of TSAPs; the controller clock; and the
// one check through which the results of connecting and of the block query
// pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vondrik {

struct RunState;

// True when code is 0 (traced as "SPS <operation>: OK"); otherwise traces the
// error and writes it as an error entry into the document.
bool CheckResult(RunState& run, int32_t code, const std::string& operation);

// Connects by rack and slot (one retry after 2000 ms when the first attempt
// leaves the client unconnected) or, for "LOGO!", by TSAPs without retry.
// True when connected.
bool ConnectPlc(RunState& run);

// Reads the controller clock into the run and traces it; a failing read
// leaves the zero date-time.
void ReadPlcClock(RunState& run);

// "1000" -> 0x1000: four hex digits of either case, an optional leading "$";
// any other length gives 0, and a character that is no hex digit counts 0.
uint16_t ParseTsap(std::string_view text);

// "PG", "OP" or "S7 Basic" for the connection types 1 to 3.
std::string ConnectionTypeName(int16_t type);

}  // namespace vondrik
