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
#include "plc/s7/health_lists.h"
#include "plc/s7/health_records.h"

namespace vondrik::fuzz {

int HealthLists(Input input) {
    ControllerHealth health;
    if (const std::optional<SzlList> list = ParseSzlList(input)) {
        if (const std::optional<std::vector<LedRecord>> leds = DecodeLeds(*list)) {
            FUZZ_CHECK(leds->size() == list->recordCount);
            health.leds.emplace();
            for (const LedRecord& led : *leds) health.leds->push_back(LedOf(led));
        }
        if (const std::optional<CycleTimeRecord> times = DecodeCycleTimes(*list)) {
            health.cycleTimes = CycleTimesOf(*times);
        }
        if (const std::optional<std::vector<DiagnosticRecord>> records = DecodeDiagnosticBuffer(*list)) {
            FUZZ_CHECK(records->size() == list->recordCount);
            health.diagnosticBuffer.emplace();
            for (const DiagnosticRecord& record : *records) health.diagnosticBuffer->push_back(EntryOf(record));
        }
    }
    health.mode = CpuModeRecord{static_cast<std::uint8_t>(input.size() & 0x0F), 0};
    health.modeOutcome.asked = true;

    const std::vector<DiagnosticEntry> buffer = health.diagnosticBuffer.value_or(std::vector<DiagnosticEntry>{});
    for (const DiagnosticEntry& entry : buffer) {
        if (entry.time) FUZZ_CHECK(entry.time->Text().size() == 23);
        FUZZ_CHECK(!entry.meaning.empty() && entry.eventCode.size() == 7);
    }
    // Every entry new, as after a turned-over buffer; then against the
    // oldest entry.
    NewEntries newEntries = EntriesAfter(buffer, std::nullopt);
    FUZZ_CHECK(newEntries.entries.size() == buffer.size());
    FUZZ_CHECK(HealthMessage("Press 3", health, &newEntries).size() <= kMaxHealthMessageLength);
    if (!buffer.empty()) {
        newEntries = EntriesAfter(buffer, buffer.back().identity);
        FUZZ_CHECK(newEntries.entries.size() < buffer.size());
    }
    for (const CheckChannel& channel : HealthChannels(health, &newEntries, MinutesSinceRestart(buffer, DateTime{}))) {
        FUZZ_CHECK(!channel.label.empty() && channel.limits.has_value());
    }

    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    std::string problem;
    if (const std::optional<DiagnosticsState> state = ParseDiagnosticsState(text, problem)) {
        std::string again;
        FUZZ_CHECK(ParseDiagnosticsState(FormatDiagnosticsState(*state, "a newest entry"), again) == state);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    return 0;
}

}  // namespace vondrik::fuzz
