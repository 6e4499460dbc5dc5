#include "checks/health_check.h"

#include <optional>

#include "checks/baseline_file.h"
#include "checks/health_reading.h"
#include "checks/health_state.h"
#include "checks/kept_file_flow.h"
#include "checks/web_health_check.h"
#include "plc/controller_health.h"

namespace vondrik {

namespace {

constexpr std::string_view kLogoText =
    "Health: a LOGO! has no health lists (CPU mode, LEDs, cycle time, diagnostic buffer): not read";

constexpr KeptFileKind kStateKind{"Diagnostics state", "Diagnostics state", "diagnostics state", "",
                                  "the events are reported again by the next run"};

// What became of the state file: the new entries (nothing when they could
// not be told), and the kept-file problem.
struct StateOutcome {
    std::optional<NewEntries> newEntries;
    std::optional<KeptFileTrouble> trouble;
};

bool EveryListRefused(const ControllerHealth& health, HealthParts parts) {
    const bool stateRefused = parts == HealthParts::Events ||
                              (RefusedByController(health.modeOutcome) && RefusedByController(health.ledsOutcome) &&
                               RefusedByController(health.cycleTimesOutcome));
    return stateRefused && RefusedByController(health.diagnosticBufferOutcome);
}

DiagnosticsState StateOf(std::string_view owner, const std::vector<DiagnosticEntry>& buffer) {
    DiagnosticsState state;
    state.recorded = RecordingTime();
    state.recordedFor = std::string(owner);
    if (!buffer.empty()) state.newestEntry = buffer.front().identity;
    for (std::size_t i = 1; i < buffer.size() && i <= kRecordedOlderEntries; ++i) {
        state.olderEntries.push_back(buffer[i].identity);
    }
    state.entryCount = buffer.size();
    return state;
}

// Stages the new state, written once the document is out.
void Record(const std::string& path, std::string_view owner, const std::vector<DiagnosticEntry>& buffer,
            const CheckContext& context, std::optional<std::string_view> recordedHow, StateOutcome& outcome) {
    outcome.trouble =
        RecordKeptFile(kStateKind, path,
                       FormatDiagnosticsState(StateOf(owner, buffer), buffer.empty() ? "" : EntryText(buffer.front())),
                       context.keptFiles, context.trace, recordedHow);
}

// Locks and reads the state, finds the new entries and stages the newest
// entries of the buffer. A file that cannot be read or parsed, or that was
// recorded for another profile, is kept: its error entry asks the user.
StateOutcome ApplyState(const std::string& path, std::string_view owner, const std::vector<DiagnosticEntry>& buffer,
                        const CheckContext& context) {
    TraceLog& trace = context.trace;
    KeptFileOpening<DiagnosticsState> opening = OpenKeptFile<DiagnosticsState>(
        kStateKind, path, owner, false, context.keptFiles, context.deadline, trace, ReadDiagnosticsStateFile);
    StateOutcome outcome;
    if (opening.trouble) {
        outcome.trouble = std::move(opening.trouble);
        return outcome;
    }
    if (opening.record) {
        outcome.newEntries.emplace().basis = NewEntries::Basis::StateRecorded;
        Record(path, owner, buffer, context, "", outcome);
        if (outcome.trouble) outcome.newEntries->basis = NewEntries::Basis::StateNotRecorded;
        return outcome;
    }
    const DiagnosticsState& recorded = *opening.recorded;
    std::vector<EntryIdentity> seen;
    if (recorded.newestEntry) {
        seen.push_back(*recorded.newestEntry);
        seen.insert(seen.end(), recorded.olderEntries.begin(), recorded.olderEntries.end());
    }
    outcome.newEntries = EntriesAfter(buffer, seen, recorded.entryCount);
    trace.Trace("ZRN Diagnostics state: " + std::to_string(outcome.newEntries->entries.size()) + " new entries" +
                (outcome.newEntries->basis == NewEntries::Basis::TurnedOver
                     ? " (the entry recorded " + EscapedText(recorded.recorded) + " is no longer in the buffer)"
                     : ""));
    // Nothing new: the file already says all there is, and is not written
    // again (a monitor checks every minute or so, and the disk of its probe
    // need not be written every time).
    const bool unchanged = outcome.newEntries->basis == NewEntries::Basis::Compared &&
                           outcome.newEntries->entries.empty() && recorded.recordedFor.has_value() &&
                           recorded.entryCount == buffer.size() &&
                           recorded.olderEntries.size() == StateOf(owner, buffer).olderEntries.size();
    if (unchanged) {
        trace.Trace("ZRN Diagnostics state unchanged (recorded " + EscapedText(recorded.recorded) + ")");
    } else {
        Record(path, owner, buffer, context, std::nullopt, outcome);
    }
    return outcome;
}

}  // namespace

std::string DiagnosticsStatePath(const CheckContext& context) { return context.fileStem + ".Diagnostics.State"; }

namespace {

// The whole check or one of its parts. The lasting part keeps no state file:
// it reads the buffer for the restart time alone, and leaves the events to
// the part that reports them.
CheckResult RunHealth(const CheckContext& context, HealthParts parts) {
    if (context.web) return RunWebHealthCheck(context, parts);
    if (context.logo) return ErrorResult(CheckErrorKind::NotSupported, std::string(kLogoText));
    const ControllerHealth health =
        parts == HealthParts::Events ? context.controller.ReadDiagnosticBuffer() : context.controller.ReadHealth();
    if (NothingGiven(health, parts)) {
        const bool refused = EveryListRefused(health, parts);
        return ErrorResult(refused ? CheckErrorKind::NotSupported : CheckErrorKind::Controller,
                           std::string("Health: ") +
                               (refused ? "the controller refuses every health list: "
                                        : "the controller gave none of the health lists: ") +
                               MissingListsText(health, parts));
    }
    std::optional<StateOutcome> state;
    std::optional<std::int64_t> minutes;
    bool outOfOrder = false;
    if (health.diagnosticBuffer) {
        outOfOrder = RunsOldestFirst(*health.diagnosticBuffer);
        if (outOfOrder) {
            context.trace.Trace("ZRN Diagnostics state not compared: the buffer's times run oldest first");
        } else if (parts != HealthParts::State) {
            state = ApplyState(DiagnosticsStatePath(context), context.owner, *health.diagnosticBuffer, context);
        }
        // Alone, the lasting part cannot tell the newest restart in a buffer
        // whose order is wrong.
        if (parts != HealthParts::State || !outOfOrder) {
            minutes = MinutesSinceRestart(*health.diagnosticBuffer, context.plcClock);
        }
    }
    const NewEntries* newEntries = state && state->newEntries ? &*state->newEntries : nullptr;
    CheckResult result;
    result.channels = HealthChannels(health, newEntries, minutes, parts);
    result.message = HealthMessage(context.description, health, newEntries, parts);
    result.comparisonNotMade = HealthComparisonNotMade(health, parts);
    result.notChecked = HealthNotChecked(health, parts);
    if (outOfOrder) {
        result.message += parts == HealthParts::State
                              ? " - the diagnostic buffer's times run oldest first: restart time not told"
                              : " - the diagnostic buffer's times run oldest first: new events not told, nothing "
                                "recorded";
        result.comparisonNotMade = true;
        result.notChecked.push_back("diagnostic buffer out of order");
    }
    if (state && state->trouble) result.fileProblems.push_back({state->trouble->text, state->trouble->reason});
    if (newEntries && parts != HealthParts::State) {
        for (const DiagnosticEntry& entry : newEntries->entries) result.findings.push_back(EntryFinding(entry));
    }
    return result;
}

}  // namespace

CheckResult RunHealthCheck(const CheckContext& context) { return RunHealth(context, HealthParts::Both); }

CheckResult RunHealthStateCheck(const CheckContext& context) { return RunHealth(context, HealthParts::State); }

CheckResult RunHealthEventsCheck(const CheckContext& context) { return RunHealth(context, HealthParts::Events); }

}  // namespace vondrik
