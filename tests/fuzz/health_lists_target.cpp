// Everything a controller can put into the lists of a health run, through the
// sensor's decoders and what it makes of them: the bytes as one list, decoded
// as LEDs, cycle times and diagnostic buffer; the entries as new events in
// the message and channels; and the same bytes as a diagnostics state file.
// Decoders give nothing or what adds up, the message stays within its
// length, and a state that parses writes back to the same state.
#include <string_view>
#include <vector>

#include "checks/health_reading.h"
#include "checks/health_state.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "plc/s7/health_events.h"
#include "plc/s7/health_records.h"

namespace vondrik::fuzz {

int HealthLists(Input input) {
    ControllerHealth health;
    if (const std::optional<SzlList> list = ParseSzlList(input)) {
        health.leds = DecodeLeds(*list);
        if (health.leds) FUZZ_CHECK(health.leds->size() == list->recordCount);
        health.cycleTimes = DecodeCycleTimes(*list);
        health.diagnosticBuffer = DecodeDiagnosticBuffer(*list);
        if (health.diagnosticBuffer) FUZZ_CHECK(health.diagnosticBuffer->size() == list->recordCount);
    }
    health.mode = CpuModeRecord{static_cast<std::uint8_t>(input.size() & 0x0F), 0};
    health.modeOutcome.asked = true;

    const std::vector<DiagnosticEntry> buffer = health.diagnosticBuffer.value_or(std::vector<DiagnosticEntry>{});
    for (const DiagnosticEntry& entry : buffer) {
        if (entry.time) FUZZ_CHECK(entry.time->Text().size() == 23);
        FUZZ_CHECK(!EventMeaning(entry.eventId, entry.obNumber).empty());
    }
    // Every entry new, as after a turned-over buffer; then against the
    // oldest entry.
    NewEntries newEntries = EntriesAfter(buffer, std::nullopt);
    FUZZ_CHECK(newEntries.entries.size() == buffer.size());
    FUZZ_CHECK(HealthMessage("Press 3", health, &newEntries).size() <= kMaxHealthMessageLength);
    if (!buffer.empty()) {
        newEntries = EntriesAfter(buffer, buffer.back().bytes);
        FUZZ_CHECK(newEntries.entries.size() < buffer.size());
    }
    for (const CheckChannel& channel : HealthChannels(health, &newEntries, MinutesSinceRestart(buffer, DateTime{}))) {
        FUZZ_CHECK(!channel.label.empty() && channel.limits.has_value());
    }

    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::string problem;
    if (const std::optional<DiagnosticsState> state = ParseDiagnosticsState(text, problem)) {
        std::string again;
        FUZZ_CHECK(ParseDiagnosticsState(FormatDiagnosticsState(*state), again) == state);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    return 0;
}

}  // namespace vondrik::fuzz
