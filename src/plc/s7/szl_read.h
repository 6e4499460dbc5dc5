// Reading one system status list the way every check reads it: the request,
// its result traced, the list's header, the decoded record traced field by
// field, the answer's hex dump; and what became of the read, for the message
// when it gave nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/trace_log.h"
#include "plc/list_outcome.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/szl_records.h"

namespace vondrik {

// The room for a list of one record (at most 40 bytes in the lists read).
inline constexpr int32_t kSzlCapacity = 1024;

// The short reason a failed read gives nothing: "error 0xD402" for an error
// the controller reports in its answer, the library's text otherwise.
std::string SzlProblemText(int32_t result);

// "Record Count...: ": a field's name as a list's trace lines show it, dots
// up to 15 characters.
std::string SzlTraceLabel(std::string_view name);

// "0424": a list's ID or index as the trace shows it.
std::string SzlHex4(std::uint16_t value);

// The header lines of a list: ID, index, record length and count.
void TraceSzlHeader(TraceLog& trace, const SzlList& list);

// The list as read and the read's outcome; what ReadTracedList decodes from.
std::optional<SzlList> ReadSzlBytes(TS7Client& client, TraceLog& trace, std::uint16_t id, std::uint16_t index,
                                    int32_t capacity, ListOutcome& outcome, std::vector<std::uint8_t>& bytes);

// Notes an answer that did not decode, and dumps the answer.
void FinishTracedList(TraceLog& trace, std::uint16_t id, std::uint16_t index, bool decoded, ListOutcome& outcome,
                      const std::vector<std::uint8_t>& bytes);

// Reads one list of at most capacity bytes, traces its result, header,
// decoded fields (through traceFields) and dump, and returns what decode
// found in it: nothing for a refused list, one that is not the list asked
// for, or one decode does not understand; outcome says why.
template <typename Record, typename Decode, typename TraceFields>
std::optional<Record> ReadTracedList(TS7Client& client, TraceLog& trace, std::uint16_t id, std::uint16_t index,
                                     int32_t capacity, ListOutcome& outcome, Decode decode, TraceFields traceFields) {
    std::vector<std::uint8_t> bytes;
    const std::optional<SzlList> list = ReadSzlBytes(client, trace, id, index, capacity, outcome, bytes);
    if (!outcome.problem.empty()) return std::nullopt;
    std::optional<Record> record;
    if (list && list->id == id) record = decode(*list);
    if (record) traceFields(trace, *record);
    FinishTracedList(trace, id, index, record.has_value(), outcome, bytes);
    return record;
}

}  // namespace vondrik
