#include "plc/s7/szl_read.h"

#include "common/hex.h"
#include "common/text.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"

namespace vondrik {

namespace {

constexpr std::size_t kLabelWidth = 15;

std::string Operation(std::uint16_t id, std::uint16_t index) {
    return "SZL " + SzlHex4(id) + " Index " + SzlHex4(index);
}

}  // namespace

std::string SzlProblemText(int32_t result) {
    if ((result & ~0xFFFF) == OSTREL_ERR_PLC) return "error 0x" + SzlHex4(static_cast<std::uint16_t>(result));
    if ((result & ~0xFFFF) == OSTREL_ERR_PLC_DATA) {
        return "return code 0x" + SzlHex4(static_cast<std::uint16_t>(result)).substr(2);
    }
    return result < 0 ? LibraryErrorText(result) : Trim(ErrorText(result));
}

std::string SzlTraceLabel(std::string_view name) {
    std::string label(name);
    if (label.size() < kLabelWidth) label.append(kLabelWidth - label.size(), '.');
    return label + ": ";
}

std::string SzlHex4(std::uint16_t value) { return HexNumber(value, 4); }

void TraceSzlHeader(TraceLog& trace, const SzlList& list) {
    trace.Trace(SzlTraceLabel("SZL-ID") + SzlHex4(list.id));
    trace.Trace(SzlTraceLabel("SZL Index") + SzlHex4(list.index));
    trace.Trace(SzlTraceLabel("Record Length") + std::to_string(list.recordLength));
    trace.Trace(SzlTraceLabel("Record Count") + std::to_string(list.recordCount));
}

std::optional<SzlList> ReadSzlBytes(TS7Client& client, TraceLog& trace, std::uint16_t id, std::uint16_t index,
                                    int32_t capacity, ListOutcome& outcome, std::vector<std::uint8_t>& bytes) {
    outcome.asked = true;
    const int32_t result = client.ReadSzl(id, index, bytes, capacity);
    if (!TraceStepResult(trace, result, Operation(id, index))) {
        outcome.failure = S7Failure(result);
        outcome.problem = outcome.failure->problemText;
        return std::nullopt;
    }
    const std::optional<SzlList> list = ParseSzlList(bytes);
    if (list) TraceSzlHeader(trace, *list);
    return list;
}

void FinishTracedList(TraceLog& trace, std::uint16_t id, std::uint16_t index, bool decoded, ListOutcome& outcome,
                      const std::vector<std::uint8_t>& bytes) {
    if (!decoded) {
        outcome.problem = "answer not understood";
        trace.Trace("SPS " + Operation(id, index) + ": " + outcome.problem);
    }
    trace.DumpHex(bytes, static_cast<int>(bytes.size()));
}

}  // namespace vondrik
