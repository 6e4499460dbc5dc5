#include "plc/s7/controller_posture.h"

#include <span>
#include <vector>

#include "common/hex.h"
#include "common/text.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"

namespace vondrik {

namespace {

void TraceProtection(TraceLog& trace, const ProtectionRecord& protection) {
    trace.Trace("Key Level......: " + std::to_string(protection.keyLevel));
    trace.Trace("Param Level....: " + std::to_string(protection.paramLevel));
    trace.Trace("Valid Level....: " + std::to_string(protection.validLevel));
    trace.Trace("Mode Switch....: " + std::to_string(protection.modeSwitch) + " (" +
                ModeSwitchName(protection.modeSwitch) + ")");
    trace.Trace("HW Checksums...: " + HexBytes(protection.hardwareChecksums));
    trace.Trace("Prog Checksums.: " + HexBytes(protection.programChecksums));
}

void TraceOrderNumber(TraceLog& trace, const std::string& orderNumber) {
    trace.Trace("Order Number...: " + orderNumber);
}

}  // namespace

void TraceCpuMode(TraceLog& trace, const CpuModeRecord& mode) {
    trace.Trace(SzlTraceLabel("CPU Mode") + std::to_string(mode.mode) + " (" + CpuModeName(mode.mode) + ")");
    trace.Trace(SzlTraceLabel("Previous Mode") + std::to_string(mode.previousMode));
}

std::optional<ProtectionRecord> ReadProtectionRecord(TS7Client& client, TraceLog& trace, ListOutcome& outcome) {
    return ReadTracedList<ProtectionRecord>(client, trace, kSzlProtection, kSzlProtectionIndex, kSzlCapacity, outcome,
                                            DecodeProtection, TraceProtection);
}

ControllerPosture ReadControllerPosture(TS7Client& client, TraceLog& trace) {
    ControllerPosture posture;
    posture.mode = ReadTracedList<CpuModeRecord>(client, trace, kSzlCurrentMode, kSzlCurrentModeIndex, kSzlCapacity,
                                                 posture.modeOutcome, DecodeCpuMode, TraceCpuMode);
    if (client.Connected()) {
        posture.protection =
            ReadTracedList<ProtectionRecord>(client, trace, kSzlProtection, kSzlProtectionIndex, kSzlCapacity,
                                             posture.protectionOutcome, DecodeProtection, TraceProtection);
    }
    if (client.Connected()) {
        posture.orderNumber =
            ReadTracedList<std::string>(client, trace, kSzlIdentification, kSzlIdentificationIndex, kSzlCapacity,
                                        posture.identificationOutcome, DecodeOrderNumber, TraceOrderNumber);
    }
    return posture;
}

}  // namespace vondrik
