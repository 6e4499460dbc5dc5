/*
 * Reads the controller's health lists and turns them into one result. When the diagnostic buffer
 * was given, it is compared with the state file and the state is moved on to the buffer's front
 * entry; a failure there replaces the whole result with an error. The entries found new then feed
 * the channels, the message and the findings alike.
 */
#include "checks/health_check.h"

#include <optional>

#include "checks/baseline_file.h"
#include "checks/health_reading.h"
#include "checks/health_state.h"
#include "plc/health_lists.h"

namespace vondrik {

namespace {

constexpr std::string_view kLogoText =
    "Health: a LOGO! has no health lists (CPU mode, LEDs, cycle time, diagnostic buffer): not read";

// What became of the state file: the new entries, or the error entry.
struct StateOutcome {
    NewEntries newEntries;
    std::optional<std::string> error;
};

// Tells a controller that refuses the lists from one that failed to give them: a single list that
// failed in another way makes this false. The older LED list counts only when it was asked.
bool EveryListRefused(const ControllerHealth& health) {
    return RefusedByController(health.modeOutcome) && RefusedByController(health.ledsOutcome) &&
           (!health.olderLedsOutcome.asked || RefusedByController(health.olderLedsOutcome)) &&
           RefusedByController(health.cycleTimesOutcome) && RefusedByController(health.diagnosticBufferOutcome);
}

std::optional<std::string> Record(const std::string& path, std::string_view owner,
                                  const std::vector<DiagnosticEntry>& buffer, TraceLog& trace) {
    DiagnosticsState state;
    state.recorded = RecordingTime();
    state.recordedFor = std::string(owner);
    // The front entry stands for the newest, an order EntriesAfter relies on too. An empty buffer
    // sets no newest entry, so whatever turns up later counts as new.
    if (!buffer.empty()) state.newestEntry = buffer.front().bytes;
    const std::optional<std::string> failure = WriteDiagnosticsStateFile(path, state);
    if (failure) {
        trace.Trace("ZRN Diagnostics state not written: " + *failure);
        return "Diagnostics state " + path + " not written: " + *failure;
    }
    return std::nullopt;
}

// Reads the state, finds the new entries and records the newest entry of
// the buffer. A file that cannot be read or parsed, or that was recorded for
// another profile, is kept: its error entry asks the user.
StateOutcome ApplyState(const std::string& path, std::string_view owner, const std::vector<DiagnosticEntry>& buffer,
                        TraceLog& trace) {
    trace.Trace("ZRN Diagnostics state: " + path);
    StateOutcome outcome;
    const DiagnosticsStateFile file = ReadDiagnosticsStateFile(path);
    switch (file.status) {
        case DiagnosticsStateFile::Status::Missing:
            // With nothing to compare against, the entries already in the buffer are not reported
            // as new: the list stays empty and only the starting point is recorded.
            outcome.newEntries.basis = NewEntries::Basis::StateRecorded;
            outcome.error = Record(path, owner, buffer, trace);
            if (!outcome.error) trace.Trace("ZRN Diagnostics state recorded");
            return outcome;
        case DiagnosticsStateFile::Status::Unreadable:
            trace.Trace("ZRN Diagnostics state unreadable: " + file.problem);
            outcome.error = UnreadableKeptFileError("Diagnostics state", path, file.kind, file.problem, "");
            return outcome;
        case DiagnosticsStateFile::Status::Read: break;
    }
    // This must come before the comparison and the write below, or another profile's state would
    // be overwritten. A file without an owner passes, so recordedFor holds a value inside the
    // branch.
    if (!ServesOwner(file.contents->recordedFor, owner)) {
        const std::string recordedFor = EscapedText(*file.contents->recordedFor);
        trace.Trace("ZRN Diagnostics state recorded for " + recordedFor);
        outcome.error = OtherOwnerKeptFileError("Diagnostics state", path, recordedFor, owner, "");
        return outcome;
    }
    outcome.newEntries = EntriesAfter(buffer, file.contents->newestEntry);
    trace.Trace("ZRN Diagnostics state: " + std::to_string(outcome.newEntries.entries.size()) + " new entries" +
                (outcome.newEntries.basis == NewEntries::Basis::TurnedOver
                     ? " (the entry recorded " + EscapedText(file.contents->recorded) + " is no longer in the buffer)"
                     : ""));
    // Nothing new: the file already says all there is, and is not written
    // again (a monitor checks every minute or so, and the disk of its probe
    // need not be written every time).
    const bool unchanged = outcome.newEntries.basis == NewEntries::Basis::Compared &&
                           outcome.newEntries.entries.empty() && file.contents->recordedFor.has_value();
    // A turned-over buffer is recorded even when it is empty, as the entry in the file can no
    // longer be found. A file without its owner line is written again to gain one.
    if (unchanged) {
        trace.Trace("ZRN Diagnostics state unchanged (recorded " + EscapedText(file.contents->recorded) + ")");
    } else {
        outcome.error = Record(path, owner, buffer, trace);
    }
    return outcome;
}

}  // namespace

std::string DiagnosticsStatePath(const CheckContext& context) { return context.fileStem + ".Diagnostics.State"; }

CheckResult RunHealthCheck(const CheckContext& context) {
    if (context.logo) return ErrorResult(CheckErrorKind::NotSupported, std::string(kLogoText));
    const ControllerHealth health = ReadControllerHealth(context.client, context.trace);
    if (NothingGiven(health)) {
        const bool refused = EveryListRefused(health);
        return ErrorResult(refused ? CheckErrorKind::NotSupported : CheckErrorKind::Controller,
                           std::string("Health: ") +
                               (refused ? "the controller refuses every health list: "
                                        : "the controller gave none of the health lists: ") +
                               MissingListsText(health));
    }
    std::optional<StateOutcome> state;
    std::optional<long> minutes;
    if (health.diagnosticBuffer) {
        state = ApplyState(DiagnosticsStatePath(context), context.owner, *health.diagnosticBuffer, context.trace);
        // A state that could not be used or moved on ends the check here: the lists already read
        // are dropped and only the file's error is reported.
        if (state->error) return ErrorResult(CheckErrorKind::Local, *state->error);
        minutes = MinutesSinceRestart(*health.diagnosticBuffer, context.plcClock);
    }
    // Null means that no buffer was given, which leaves out the event channels, the restart time
    // and the event text. A list without entries still gives channels with the count 0.
    const NewEntries* newEntries = state ? &state->newEntries : nullptr;
    CheckResult result;
    result.channels = HealthChannels(health, newEntries, minutes);
    result.message = HealthMessage(context.description, health, newEntries);
    result.comparisonNotMade = HealthComparisonNotMade(health);
    result.notChecked = HealthNotChecked(health);
    if (newEntries) {
        // The findings take the full list, while the message may name only the first entries that
        // fit.
        for (const DiagnosticEntry& entry : newEntries->entries) result.findings.push_back(EntryText(entry));
    }
    return result;
}

}  // namespace vondrik
