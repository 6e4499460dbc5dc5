#include "plc/s7/health_lists.h"

#include <string>

#include "common/hex.h"
#include "plc/s7/controller_posture.h"
#include "plc/s7/health_events.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client_api.h"

namespace vondrik {

namespace {

std::string Label(std::string_view name) { return SzlTraceLabel(name); }

std::string Hex4(std::uint16_t value) { return SzlHex4(value); }

std::string BlinkText(std::uint8_t blink) {
    switch (blink) {
        case 0: return "steady";
        case 1: return "flashing 2 Hz";
        case 2: return "flashing 0.5 Hz";
        default: return "blink " + std::to_string(blink);
    }
}

void TraceLeds(TraceLog& trace, const std::vector<LedState>& leds) {
    for (const LedState& led : leds) {
        std::string text = std::string(led.on ? "on" : "off") + ", " + BlinkText(led.blink);
        if (led.rack != 0) text += ", rack byte " + HexNumber(led.rack, 2);
        trace.Trace(Label("LED " + LedName(led.id)) + text);
    }
}

void TraceCycleTimes(TraceLog& trace, const CycleTimes& times) {
    trace.Trace(Label("OB 1 Scan Type") + std::to_string(times.scanType));
    trace.Trace(Label("Last Cycle") + std::to_string(times.last) + " ms");
    trace.Trace(Label("Min Cycle") + std::to_string(times.shortest) + " ms");
    trace.Trace(Label("Max Cycle") + std::to_string(times.longest) + " ms");
}

// "Entry 1........: 4302 Prio 255 OB 68 DatID C700 Info1 0000 Info2 08147714
// 2016-02-08 23:08:10.264 (weekday 2) STARTUP -> RUN".
void TraceDiagnosticBuffer(TraceLog& trace, const std::vector<DiagnosticEntry>& entries) {
    std::size_t number = 0;
    for (const DiagnosticEntry& entry : entries) {
        std::string text = Hex4(entry.eventId) + " Prio " + std::to_string(entry.priority) + " OB " +
                           HexNumber(entry.obNumber, 2) + " DatID " + Hex4(entry.dataIds) + " Info1 " +
                           Hex4(entry.info1) + " Info2 " + HexNumber(entry.info2, 8) + " ";
        text += entry.time ? entry.time->Text() + " (weekday " + std::to_string(entry.time->weekday) + ")"
                           : "time invalid " + HexBytes(std::span(entry.bytes).subspan(12));
        text += " " + EventMeaning(entry.eventId, entry.obNumber);
        if (EventClass(entry.eventId) == 4) text += " [modes " + ModeTransitionText(entry.obNumber) + "]";
        trace.Trace(Label("Entry " + std::to_string(++number)) + text);
    }
}

}  // namespace

ControllerHealth ReadControllerHealth(TS7Client& client, TraceLog& trace) {
    ControllerHealth health;
    health.mode = ReadTracedList<CpuModeRecord>(client, trace, kSzlCurrentMode, kSzlCurrentModeIndex, kSzlCapacity,
                                                health.modeOutcome, DecodeCpuMode, TraceCpuMode);
    if (client.Connected()) {
        health.leds = ReadTracedList<std::vector<LedState>>(client, trace, kSzlLeds, kSzlLedsIndex, kSzlCapacity,
                                                            health.ledsOutcome, DecodeLeds, TraceLeds);
    }
    if (!health.leds && health.ledsOutcome.asked && client.Connected()) {
        health.leds = ReadTracedList<std::vector<LedState>>(client, trace, kSzlLedsOlder, kSzlLedsIndex, kSzlCapacity,
                                                            health.olderLedsOutcome, DecodeLeds, TraceLeds);
    }
    if (client.Connected()) {
        health.cycleTimes =
            ReadTracedList<CycleTimes>(client, trace, kSzlObStatus, kSzlObStatusCycleIndex, kSzlCapacity,
                                       health.cycleTimesOutcome, DecodeCycleTimes, TraceCycleTimes);
    }
    if (client.Connected()) {
        health.diagnosticBuffer = ReadTracedList<std::vector<DiagnosticEntry>>(
            client, trace, kSzlDiagnosticBuffer, kSzlDiagnosticBufferIndex, kDiagnosticBufferCapacity,
            health.diagnosticBufferOutcome, DecodeDiagnosticBuffer, TraceDiagnosticBuffer);
    }
    return health;
}

}  // namespace vondrik
