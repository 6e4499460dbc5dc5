// What a health run reads from the controller: its mode (0x0424), its LEDs
// (0x0074, or the older 0x0019 when the controller refuses that), OB 1's
// cycle times (0x0222 index 1) and the whole diagnostic buffer (0x00A0).
// Each answer is traced field by field and as a hex dump; a list the
// controller refuses leaves its part empty and says why.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/trace_log.h"
#include "plc/controller_health.h"
#include "plc/s7/controller_posture.h"
#include "plc/s7/health_records.h"
#include "plc/s7/s7_client.h"

namespace vondrik {

// The room for the diagnostic buffer: the largest list the library takes
// (3200 entries of 20 bytes and the header fit).
inline constexpr int32_t kDiagnosticBufferCapacity = 65536;

// The records as the checks see them: an LED with its name and role, the
// cycle times, an entry with its bytes as identity, its event ID as
// "16#4302", its meaning and whether it reports an error or a restart.
LedState LedOf(const LedRecord& led);
CycleTimes CycleTimesOf(const CycleTimeRecord& times);
DiagnosticEntry EntryOf(const DiagnosticRecord& record);

// The outcome of the LEDs from the outcomes of 0x0074 and of 0x0019 (asked
// when 0x0074 gave nothing): refused by the controller only when both were,
// the problem naming both ("error 0xD402; 0x0019: error 0xD402").
ListOutcome LedsOutcomeOf(const ListOutcome& leds, const ListOutcome& olderLeds);

// Reads the lists in this order. A refused list does not stop the others; a
// read after which the client is no longer connected leaves the remaining
// lists unasked. Without lastingStates only the diagnostic buffer is asked
// for (the mode, LEDs and cycle times stay unasked).
ControllerHealth ReadControllerHealth(TS7Client& client, TraceLog& trace, bool lastingStates = true);

}  // namespace vondrik
