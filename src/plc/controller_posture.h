// The controller's posture: its mode, protection level, mode switch, the
// checksums of its hardware configuration and user program, and its order
// number, read as three system status lists. Each answer is traced field by
// field and as a hex dump; a list the controller refuses leaves its part
// empty and says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plc/s7_client.h"
#include "plc/szl_records.h"
#include "report/trace_log.h"

namespace vondrik {

// What became of one list: nothing is set before it was asked for.
struct SzlOutcome {
    bool asked = false;
    // The library's result code; 0 with a list that could not be decoded is
    // reported as such through `problem`.
    int32_t result = 0;
    // Why the list gave nothing, short: "error 0xD402", "answer not
    // understood", the library's text for a lost connection, "not asked".
    std::string problem;
};

struct ControllerPosture {
    std::optional<CpuModeRecord> mode;
    SzlOutcome modeOutcome;
    std::optional<ProtectionRecord> protection;
    SzlOutcome protectionOutcome;
    std::optional<std::string> orderNumber;
    SzlOutcome identificationOutcome;
};

// The room for one list: the three lists hold one record of at most 40 bytes.
inline constexpr int32_t kSzlCapacity = 1024;

// Reads 0x0424 index 0, 0x0132 index 4 and 0x0111 index 1 in this order.
// A refused list does not stop the others; a read after which the client is
// no longer connected leaves the remaining lists unasked.
ControllerPosture ReadControllerPosture(TS7Client& client, TraceLog& trace);

// The short reason a failed read gives nothing: "error 0xD402" for an error
// the controller reports in its answer, the library's text otherwise.
std::string SzlProblemText(int32_t result);

}  // namespace vondrik
