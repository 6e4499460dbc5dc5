// The controller's posture: its mode, protection level, mode switch, the
// checksums of its hardware configuration and user program, and its order
// number, read as three system status lists. Each answer is traced field by
// field and as a hex dump; a list the controller refuses leaves its part
// empty and says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/trace_log.h"
#include "plc/controller_posture.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/szl_read.h"
#include "plc/s7/szl_records.h"

namespace vondrik {

// Reads 0x0424 index 0, 0x0132 index 4 and 0x0111 index 1 in this order.
// A refused list does not stop the others; a read after which the client is
// no longer connected leaves the remaining lists unasked.
ControllerPosture ReadControllerPosture(TS7Client& client, TraceLog& trace);

// 0x0132 index 4 alone, traced as ReadControllerPosture traces it.
std::optional<ProtectionRecord> ReadProtectionRecord(TS7Client& client, TraceLog& trace, ListOutcome& outcome);

// The CPU mode record's fields as trace lines (posture and health read it).
void TraceCpuMode(TraceLog& trace, const CpuModeRecord& mode);

}  // namespace vondrik
