/*
 * Asks the controller for its status lists over one client, traces each answer and turns the
 * decoded records into the plain types of ControllerHealth. ReadControllerHealth sets the order:
 * ReadLastingStates first when wanted, then the diagnostic buffer. Each request pairs a decoder
 * with a trace function in ReadTracedList, and its outcome goes into the matching field of the
 * health object. The connection is tested again ahead of every request but that for the mode, so
 * losing it skips the later lists and keeps what was read before.
 */
#include "plc/s7/health_lists.h"

#include <string>

#include "common/hex.h"
#include "plc/s7/controller_posture.h"
#include "plc/s7/health_events.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"

namespace vondrik {

namespace {

// EntryOf compares the whole word with this, bit 8 included: 0x4302 marks a restart, 0x4202 with
// that bit clear does not.
constexpr std::uint16_t kStartupToRun = 0x4302;

std::string Label(std::string_view name) { return SzlTraceLabel(name); }

std::string Hex4(std::uint16_t value) { return SzlHex4(value); }

// A code above 2 keeps its number, so an unexpected value can still be read from the trace: 5
// gives "blink 5".
std::string BlinkText(std::uint8_t blink) {
    switch (blink) {
        case 0: return "steady";
        case 1: return "flashing 2 Hz";
        case 2: return "flashing 0.5 Hz";
        default: return "blink " + std::to_string(blink);
    }
}

void TraceLeds(TraceLog& trace, const std::vector<LedRecord>& leds) {
    for (const LedRecord& led : leds) {
        std::string text = std::string(led.on ? "on" : "off") + ", " + BlinkText(led.blink);
        if (led.rack != 0) text += ", rack byte " + HexNumber(led.rack, 2);
        trace.Trace(Label("LED " + LedName(led.id)) + text);
    }
}

void TraceCycleTimes(TraceLog& trace, const CycleTimeRecord& times) {
    trace.Trace(Label("OB 1 Scan Type") + std::to_string(times.scanType));
    trace.Trace(Label("Last Cycle") + std::to_string(times.last) + " ms");
    trace.Trace(Label("Min Cycle") + std::to_string(times.shortest) + " ms");
    trace.Trace(Label("Max Cycle") + std::to_string(times.longest) + " ms");
}

// "Entry 1........: 4302 Prio 255 OB 68 DatID C700 Info1 0000 Info2 08147714
// 2016-02-08 23:08:10.264 (weekday 2) STARTUP -> RUN".
void TraceDiagnosticBuffer(TraceLog& trace, const std::vector<DiagnosticRecord>& entries) {
    std::size_t number = 0;
    for (const DiagnosticRecord& entry : entries) {
        std::string text = Hex4(entry.eventId) + " Prio " + std::to_string(entry.priority) + " OB " +
                           HexNumber(entry.obNumber, 2) + " DatID " + Hex4(entry.dataIds) + " Info1 " +
                           Hex4(entry.info1) + " Info2 " + HexNumber(entry.info2, 8) + " ";
        // An entry whose time stamp did not decode still gets its line, with its bytes 12 to 19
        // dumped in place of the date.
        text += entry.time ? entry.time->Text() + " (weekday " + std::to_string(entry.time->weekday) + ")"
                           : "time invalid " + HexBytes(std::span(entry.bytes).subspan(12));
        text += " " + EventMeaning(entry.eventId, entry.obNumber);
        // Only class 4 carries modes in obNumber. 0x4302 >> 12 is 4, so its byte 0x68 is also
        // spelled out as modes 6 and 8; in other classes the byte is a plain OB number.
        if (EventClass(entry.eventId) == 4) text += " [modes " + ModeTransitionText(entry.obNumber) + "]";
        trace.Trace(Label("Entry " + std::to_string(++number)) + text);
    }
}

// Keeps a missing list (nullopt) apart from one that arrived with no records (an empty vector).
// records->front() stands only inside decltype, which is not evaluated, so an empty list never has
// its front read.
template <typename Record, typename Convert>
auto Converted(const std::optional<std::vector<Record>>& records, Convert convert)
    -> std::optional<std::vector<decltype(convert(records->front()))>> {
    if (!records) return std::nullopt;
    std::vector<decltype(convert(records->front()))> converted;
    converted.reserve(records->size());
    for (const Record& record : *records) converted.push_back(convert(record));
    return converted;
}

}  // namespace

// A later test would overwrite an earlier role, but the ID sets do not overlap: IsFaultLed knows
// neither RUN, STOP nor FRCE. An LED in none of the sets, such as MAINT, stays Other. Both blink
// rates become a plain true.
LedState LedOf(const LedRecord& led) {
    LedRole role = LedRole::Other;
    if (IsFaultLed(led.id)) role = LedRole::Fault;
    if (led.id == kLedForce) role = LedRole::Force;
    if (led.id == kLedRun || led.id == kLedStop) role = LedRole::Mode;
    return {LedName(led.id), role, led.on, led.blink != 0};
}

CycleTimes CycleTimesOf(const CycleTimeRecord& times) {
    using std::chrono::milliseconds;
    // Filled by position as shortest, last, longest, while the record holds last first. All three
    // have the same type, so a swapped pair would still compile.
    return {milliseconds(times.shortest), milliseconds(times.last), milliseconds(times.longest)};
}

DiagnosticEntry EntryOf(const DiagnosticRecord& record) {
    DiagnosticEntry entry;
    // The identity is the whole entry, time stamp included, so the same event logged at two
    // different times gives two identities.
    entry.identity = record.bytes;
    entry.time = record.time;
    entry.eventCode = "16#" + HexNumber(record.eventId, 4);
    entry.meaning = EventMeaning(record.eventId, record.obNumber);
    entry.error = IsErrorEvent(record.eventId);
    entry.startupToRun = record.eventId == kStartupToRun;
    entry.eventId = record.eventId;
    return entry;
}

ListOutcome LedsOutcomeOf(const ListOutcome& leds, const ListOutcome& olderLeds) {
    if (!olderLeds.asked) return leds;
    ListOutcome outcome = leds;
    outcome.problem += "; 0x0019: " + olderLeds.problem;
    // A failure of 0x0074 other than a refusal is kept, so a refused 0x0019 cannot make the pair
    // look refused. After a refusal, the older list's failure decides.
    if (!RefusedByController(leds)) return outcome;
    outcome.failure = olderLeds.failure;
    return outcome;
}

namespace {

// The mode, the LEDs (the older list when the newer is refused) and the
// cycle times.
void ReadLastingStates(TS7Client& client, TraceLog& trace, ControllerHealth& health) {
    health.mode = ReadTracedList<CpuModeRecord>(client, trace, kSzlCurrentMode, kSzlCurrentModeIndex, kSzlCapacity,
                                                health.modeOutcome, DecodeCpuMode, TraceCpuMode);
    std::optional<std::vector<LedRecord>> leds;
    if (client.Connected()) {
        leds = ReadTracedList<std::vector<LedRecord>>(client, trace, kSzlLeds, kSzlLedsIndex, kSzlCapacity,
                                                      health.ledsOutcome, DecodeLeds, TraceLeds);
    }
    ListOutcome olderLedsOutcome;
    // A missing result of whatever kind leads here, not only a refusal. A newer list that decoded
    // to no LEDs counts as an answer and does not.
    if (!leds && health.ledsOutcome.asked && client.Connected()) {
        leds = ReadTracedList<std::vector<LedRecord>>(client, trace, kSzlLedsOlder, kSzlLedsIndex, kSzlCapacity,
                                                      olderLedsOutcome, DecodeLeds, TraceLeds);
    }
    health.leds = Converted(leds, LedOf);
    health.ledsOutcome = LedsOutcomeOf(health.ledsOutcome, olderLedsOutcome);
    if (client.Connected()) {
        const std::optional<CycleTimeRecord> times =
            ReadTracedList<CycleTimeRecord>(client, trace, kSzlObStatus, kSzlObStatusCycleIndex, kSzlCapacity,
                                            health.cycleTimesOutcome, DecodeCycleTimes, TraceCycleTimes);
        if (times) health.cycleTimes = CycleTimesOf(*times);
    }
}

}  // namespace

ControllerHealth ReadControllerHealth(TS7Client& client, TraceLog& trace, bool lastingStates) {
    ControllerHealth health;
    if (lastingStates) ReadLastingStates(client, trace, health);
    if (client.Connected()) {
        health.diagnosticBuffer =
            Converted(ReadTracedList<std::vector<DiagnosticRecord>>(
                          client, trace, kSzlDiagnosticBuffer, kSzlDiagnosticBufferIndex, kDiagnosticBufferCapacity,
                          health.diagnosticBufferOutcome, DecodeDiagnosticBuffer, TraceDiagnosticBuffer),
                      EntryOf);
    }
    return health;
}

}  // namespace vondrik
