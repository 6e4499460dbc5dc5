#include "plc/controller_posture.h"

#include <span>
#include <vector>

#include "common/hex.h"
#include "common/text.h"
#include "plc/plc_connection.h"
#include "plc/s7_client_api.h"

namespace vondrik {

namespace {

std::string Hex4(std::uint16_t value) { return HexNumber(value, 4); }

void TraceHeader(TraceLog& trace, const SzlList& list) {
    trace.Trace("SZL-ID.........: " + Hex4(list.id));
    trace.Trace("SZL Index......: " + Hex4(list.index));
    trace.Trace("Record Length..: " + std::to_string(list.recordLength));
    trace.Trace("Record Count...: " + std::to_string(list.recordCount));
}

void TraceMode(TraceLog& trace, const CpuModeRecord& mode) {
    trace.Trace("CPU Mode.......: " + std::to_string(mode.mode) + " (" + CpuModeName(mode.mode) + ")");
    trace.Trace("Previous Mode..: " + std::to_string(mode.previousMode));
}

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

// Reads one list, traces its result, header, decoded fields (through
// traceFields) and dump, and returns what decode found.
template <typename Record, typename Decode, typename TraceFields>
std::optional<Record> ReadList(TS7Client& client, TraceLog& trace, std::uint16_t id, std::uint16_t index,
                               SzlOutcome& outcome, Decode decode, TraceFields traceFields) {
    std::vector<std::uint8_t> bytes;
    outcome.asked = true;
    outcome.result = client.ReadSzl(id, index, bytes, kSzlCapacity);
    const std::string operation = "SZL " + Hex4(id) + " Index " + Hex4(index);
    if (!TraceStepResult(trace, outcome.result, operation)) {
        outcome.problem = SzlProblemText(outcome.result);
        return std::nullopt;
    }
    const std::optional<SzlList> list = ParseSzlList(bytes);
    std::optional<Record> record;
    if (list) {
        TraceHeader(trace, *list);
        record = decode(*list);
    }
    if (record) {
        traceFields(trace, *record);
    } else {
        outcome.problem = "answer not understood";
        trace.Trace("SPS " + operation + ": " + outcome.problem);
    }
    trace.DumpHex(bytes, static_cast<int>(bytes.size()));
    return record;
}

}  // namespace

std::string SzlProblemText(int32_t result) {
    if ((result & ~0xFFFF) == OSTREL_ERR_PLC) return "error 0x" + Hex4(static_cast<std::uint16_t>(result));
    if ((result & ~0xFFFF) == OSTREL_ERR_PLC_DATA) {
        return "return code 0x" + Hex4(static_cast<std::uint16_t>(result)).substr(2);
    }
    return result < 0 ? LibraryErrorText(result) : Trim(ErrorText(result));
}

ControllerPosture ReadControllerPosture(TS7Client& client, TraceLog& trace) {
    ControllerPosture posture;
    posture.mode = ReadList<CpuModeRecord>(client, trace, kSzlCurrentMode, kSzlCurrentModeIndex, posture.modeOutcome,
                                           DecodeCpuMode, TraceMode);
    if (client.Connected()) {
        posture.protection = ReadList<ProtectionRecord>(client, trace, kSzlProtection, kSzlProtectionIndex,
                                                        posture.protectionOutcome, DecodeProtection, TraceProtection);
    }
    if (client.Connected()) {
        posture.orderNumber = ReadList<std::string>(client, trace, kSzlIdentification, kSzlIdentificationIndex,
                                                    posture.identificationOutcome, DecodeOrderNumber, TraceOrderNumber);
    }
    return posture;
}

}  // namespace vondrik
