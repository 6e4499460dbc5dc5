/*
 * Checks a controller's health through its web API: mode, LEDs, modules, cycle times and load as
 * the lasting state, and the diagnostic buffer as events. RunWebHealthCheck reads everything in
 * one go, has ApplyState compare the buffer with the state file of the last run, and then builds
 * channels, message and findings from both. ApplyState has to come before these, since they all
 * use its new entries. HealthParts chooses between state, events and both. A part that the
 * controller did not give gets no channel and is named with its reason instead.
 */
#include "checks/web_health_check.h"

#include <algorithm>

#include "checks/baseline_file.h"
#include "checks/health_check.h"
#include "checks/kept_file_flow.h"
#include "checks/web_rights.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

constexpr KeptFileKind kStateKind{"Diagnostics state", "Diagnostics state", "diagnostics state", "",
                                  "the events are reported again by the next run"};

constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kLedUnit = "LEDs";
constexpr std::string_view kTimeUnit = "ms";
constexpr std::string_view kEventUnit = "Events";
constexpr std::string_view kModuleUnit = "Modules";
constexpr std::string_view kPercentUnit = "%";
constexpr std::string_view kPartSeparator = " - ";
constexpr std::string_view kCutMark = "...";
constexpr std::size_t kMaxMessageLength = 2000;

// What no method of the web API reports, said in every message.
constexpr std::string_view kNotOnRoute = "forcing not reported by the web API";

// Cycle times up to an hour are shown; the channel's range.
constexpr long kLongestCycleMs = 3600000;

ChannelLimits RangeOnly(long lowest, long highest) {
    ChannelLimits limits;
    limits.lowest = lowest;
    limits.highest = highest;
    return limits;
}

// A count whose largest value depends on the controller (its LEDs, its
// modules, its buffer) states no highest value, so that a stored metric
// keeps one range for every controller.
ChannelLimits AboveZero(std::string message, std::string reason) {
    ChannelLimits limits{std::nullopt, 0, std::move(message), std::move(reason)};
    limits.highest = std::nullopt;
    return limits;
}

ChannelLimits Uncapped() {
    ChannelLimits limits;
    limits.highest = std::nullopt;
    return limits;
}

// The lasting part: mode, LEDs, modules, cycle time and load.
bool ReadsState(HealthParts parts) { return parts != HealthParts::Events; }

void Add(std::vector<CheckChannel>& channels, std::string_view name, std::string_view label, long value,
         std::string_view unit, ChannelLimits limits) {
    channels.push_back(
        {std::string(name), std::string(label), std::to_string(value), std::string(unit), std::move(limits), {}});
}

// Rounds to the nearest millisecond: 1,499,999 ns gives 1 and 1,500,000 ns gives 2, while anything
// below half a millisecond shows as 0. A cycle longer than an hour is shown as an hour, so the
// value stays inside the channel's range.
long Milliseconds(std::int64_t nanoseconds) {
    return static_cast<long>(std::min<std::int64_t>((nanoseconds + 500000) / 1000000, kLongestCycleMs));
}

// The cast drops the fraction, so adding 0.5 rounds to the nearest whole number: 12.4 gives 12 and
// 12.5 gives 13. This holds for values that are not negative.
long Percent(double value) { return static_cast<long>(value + 0.5); }

// The LEDs that count for the fault channel. StateText names lit LEDs of other types too, so the
// message can mention one that the channel does not count.
bool IsFaultLed(const WebLed& led) { return led.type == "error" || led.type == "maintenance"; }
bool Lit(const WebLed& led) { return led.status == "on" || led.status == "flashing"; }

// A module deactivated on purpose is no fault.
bool ModuleOk(const WebModuleStatus& status) { return status.own == "good" || status.own == "deactivated"; }

// The redundant and the synchronising run modes count as running. Any other word, known or not,
// counts as not running.
bool Running(const std::string& mode) { return mode == "run" || mode == "run_redundant" || mode == "run_syncup"; }

// A part that was never asked for has no problem text of its own, so it is given one here.
std::string Why(const ListOutcome& outcome) { return outcome.asked ? outcome.problem : "not read"; }

// The parts the controller did not give, named with why.
std::vector<std::string> Missing(const WebHealthReading& reading, HealthParts read) {
    std::vector<std::string> parts;
    if (ReadsState(read)) {
        if (!reading.mode) parts.push_back("CPU mode (" + Why(reading.modeOutcome) + ")");
        if (!reading.leds) parts.push_back("LEDs (" + Why(reading.ledsOutcome) + ")");
        if (!reading.modules) parts.push_back("modules (" + Why(reading.modulesOutcome) + ")");
        if (!reading.runtime) parts.push_back("cycle time and load (" + Why(reading.runtimeOutcome) + ")");
    }
    if (!reading.buffer) parts.push_back("diagnostic buffer (" + Why(reading.bufferOutcome) + ")");
    if (reading.modules && ReadsState(read)) {
        for (const WebIoModule& module : *reading.modules) {
            // The module list arrived but the state of this module did not. The channel and the
            // state text pass over such a module, so it is named here and does not silently count
            // as good.
            if (!module.status) parts.push_back("state of module " + AsUtf8(module.name) + " (" + module.problem + ")");
        }
    }
    return parts;
}

// The short counterpart of Missing, without the reasons. RunWebHealthCheck marks the comparison as
// not made as soon as this list has an entry.
std::vector<std::string> NotChecked(const WebHealthReading& reading, HealthParts read) {
    std::vector<std::string> parts;
    if (ReadsState(read)) {
        if (!reading.mode) parts.push_back("CPU mode not checked");
        if (!reading.leds) parts.push_back("LEDs not checked");
        if (!reading.modules) parts.push_back("modules not checked");
        if (!reading.runtime) parts.push_back("cycle time not checked");
    }
    // The lasting part reads the buffer for nothing over this route.
    if (read != HealthParts::State && !reading.buffer) parts.push_back("diagnostic buffer not checked");
    return parts;
}

bool NothingGiven(const WebHealthReading& reading, HealthParts read) {
    // One part that was given is enough for a result. The check fails as a whole only if the
    // chosen selection brought nothing at all.
    const bool noState = !reading.mode && !reading.leds && !reading.modules && !reading.runtime;
    switch (read) {
        case HealthParts::State: return noState;
        case HealthParts::Events: return !reading.buffer;
        case HealthParts::Both: break;
    }
    return noState && !reading.buffer;
}

// A part refused for a right the user lacks.
// "RUN, LEDs lit: error (flashing), modules not OK: DI 8x24VDC (error)".
std::string StateText(const WebHealthReading& reading) {
    std::vector<std::string> parts;
    // All running modes are shown as "RUN"; another mode is shown in capitals, so "stop" becomes
    // "STOP".
    if (reading.mode) parts.push_back(Running(*reading.mode) ? "RUN" : UpperAscii(AsUtf8(*reading.mode)));
    if (reading.leds) {
        std::vector<std::string> lit;
        for (const WebLed& led : *reading.leds) {
            // The run/stop LED is passed over because it is no sign of a fault and the mode is
            // already told in words.
            if (led.type == "run_stop" || !Lit(led)) continue;
            lit.push_back(AsUtf8(led.type) + (led.status == "flashing" ? " (flashing)" : ""));
        }
        if (!lit.empty()) parts.push_back("LEDs lit: " + JoinedNonEmpty(lit, ", "));
    }
    if (reading.modules) {
        std::vector<std::string> bad;
        for (const WebIoModule& module : *reading.modules) {
            if (module.status && !ModuleOk(*module.status)) {
                // A module without a name is shown by its number, so that it can still be told
                // apart: "hwid 270 (error)".
                bad.push_back(AsUtf8(module.name.empty() ? "hwid " + std::to_string(module.hwid) : module.name) + " (" +
                              AsUtf8(module.status->own) + ")");
            }
        }
        if (!bad.empty()) parts.push_back("modules not OK: " + JoinedNonEmpty(bad, ", "));
    }
    return JoinedNonEmpty(parts, ", ");
}

// Names as many entries as the message has room for. before is not part of the result; its length
// is what the rest of the message already takes up.
std::string EventsText(const std::string& before, const std::vector<WebDiagnosticEntry>& entries) {
    const std::string head = std::to_string(entries.size()) + (entries.size() == 1 ? " new event: " : " new events: ");
    std::string text = head;
    std::size_t shown = 0;
    for (; shown < entries.size(); ++shown) {
        const std::string item = (shown > 0 ? ", " : "") + WebEntryText(entries[shown]);
        const std::size_t left = entries.size() - shown - 1;
        // The room kept free for the closing words, so that they still fit if the next entry does
        // not. After the last entry nothing is left to announce, and none is kept.
        const std::size_t tail = left == 0 ? 0 : std::string(", ... and " + std::to_string(left) + " more").size();
        if (before.size() + text.size() + item.size() + tail > kMaxMessageLength) break;
        text += item;
    }
    if (shown < entries.size()) {
        // Three entries of which the third does not fit give "3 new events: A, B, ... and 1 more".
        // If not even the first fits, the comma is dropped: "3 new events: ... and 3 more".
        text += std::string(shown > 0 ? ", " : "") + "... and " + std::to_string(entries.size() - shown) + " more";
    }
    return text;
}

std::string NewEntriesText(const std::string& before, const WebNewEntries& newEntries, bool stateWritten) {
    std::string note;
    switch (newEntries.basis) {
        // There was nothing to compare with, so no events are listed and the text just tells
        // whether the state could be written. The two cases below still list their entries and put
        // a note in front, as the list may not be the whole story.
        case WebNewEntries::Basis::StateRecorded: return stateWritten ? "state recorded" : "state not recorded";
        case WebNewEntries::Basis::Compared: break;
        case WebNewEntries::Basis::TurnedOver:
            note = "buffer turned over since the last run: events may have been lost; ";
            break;
        case WebNewEntries::Basis::Cleared:
            note = "buffer cleared or the controller's clock set back since the last run; ";
            break;
    }
    // Entries that come from this program's own logins are not reported as events, but their
    // number is given, so that the message still accounts for them: "(1 own login entry left
    // out)".
    const std::string own = newEntries.ownEntries.empty()
                                ? std::string()
                                : " (" + std::to_string(newEntries.ownEntries.size()) + " own login " +
                                      (newEntries.ownEntries.size() == 1 ? "entry" : "entries") + " left out)";
    if (newEntries.entries.empty()) return note + "no new events" + own;
    return note + EventsText(before + note, newEntries.entries) + own;
}

// newEntries stays empty if the last state could not be opened, as there is no comparison then. If
// just the write failed, newEntries and trouble are both set. written starts as true so that an
// unchanged state, which needs no write, does not count as a failed one.
struct StateOutcome {
    std::optional<WebNewEntries> newEntries;
    std::optional<KeptFileTrouble> trouble;
    bool written = true;
};

// Finds the entries that are new since the last run and records the buffer's present state for the
// next one. reading.buffer must be set, since it is used without a test; the caller sees to that.
StateOutcome ApplyState(const CheckContext& context, const WebHealthReading& reading,
                        const std::vector<WebDiagnosticEntry>& newestFirst) {
    const std::string path = DiagnosticsStatePath(context);
    KeptFileOpening<WebDiagnosticsState> opening =
        OpenKeptFile<WebDiagnosticsState>(kStateKind, path, context.owner, false, context.keptFiles, context.deadline,
                                          context.trace, ReadWebDiagnosticsStateFile);
    StateOutcome outcome;
    // Going on without the last state would make old entries look new, so the run reports the
    // trouble and no events.
    if (opening.trouble) {
        outcome.trouble = std::move(opening.trouble);
        return outcome;
    }
    // Points into opening, which therefore has to live until the end of the function. Null means
    // that no state was recorded yet.
    const WebDiagnosticsState* last = opening.recorded ? &*opening.recorded : nullptr;
    // Worked out before the comparison, which needs it to tell the program's own logins from other
    // entries. The new state takes it in as well, for the next run.
    const WebOwnLogins own = OwnLoginsOf(last, reading.ownSession);
    if (!own.note.empty()) context.trace.Trace("WEB Own login: " + own.note);
    outcome.newEntries = WebEntriesAfter(newestFirst, reading.buffer->countCurrent, last, own);
    context.trace.Trace("ZRN Diagnostics state: " + std::to_string(outcome.newEntries->entries.size()) +
                        " new entries, " + std::to_string(outcome.newEntries->ownEntries.size()) + " own left out");
    WebDiagnosticsState state = WebStateOf(newestFirst, reading.buffer->countCurrent, own);
    state.recordedFor = std::string(context.owner);
    if (last) {
        // The recording time is made equal before the comparison, because it alone would make the
        // states differ. An unchanged buffer thus causes no write, and the file keeps the time of
        // the last real change.
        WebDiagnosticsState unchanged = state;
        unchanged.recorded = last->recorded;
        if (unchanged == *last) {
            context.trace.Trace("ZRN Diagnostics state unchanged (recorded " + EscapedText(last->recorded) + ")");
            return outcome;
        }
    }
    state.recorded = RecordingTime();
    // A failed write does not take back the entries found: they are reported now and, as the old
    // state still stands, again by the next run.
    outcome.trouble = RecordKeptFile(kStateKind, path, FormatWebDiagnosticsState(state), context.keptFiles,
                                     context.trace, last ? std::nullopt : std::optional<std::string_view>(""));
    outcome.written = !outcome.trouble;
    return outcome;
}

std::string HealthMessage(const CheckContext& context, const WebHealthReading& reading,
                          const std::optional<StateOutcome>& state, HealthParts parts) {
    const std::vector<std::string> missing = Missing(reading, parts);
    // Parts that have nothing to say are passed as empty strings, which the joining leaves out, so
    // no separator stands without a text. An events run leaves out the state text and the remark
    // on forcing.
    std::string message = JoinedNonEmpty(
        {"(SPS) " + std::string(context.description), ReadsState(parts) ? StateText(reading) : std::string(),
         missing.empty() ? std::string() : "not given by the controller: " + JoinedNonEmpty(missing, ", "),
         ReadsState(parts) ? std::string(kNotOnRoute) : std::string()},
        kPartSeparator);
    if (state && state->newEntries) {
        // The separator is counted in, so that the events are measured against the exact length
        // that stands before them.
        const std::string before = message + std::string(kPartSeparator);
        message = before + NewEntriesText(before, *state->newEntries, state->written);
    }
    // The final bound for the whole line. The description and the lists of LEDs, modules and
    // missing parts are not measured on their own and can be long as well.
    return CutText(message, kMaxMessageLength, kCutMark);
}

// The parts refused for a missing right, as the error or warning says it:
// "the anonymous user lacks the right read_diagnostics (CPU mode, ...)".
std::string RightsAdvice(const WebHealthReading& reading) {
    std::vector<std::string> refused;
    std::string problem;
    const auto note = [&](const ListOutcome& outcome, std::string_view what) {
        // Other failures, such as a part that was asked for and answered with an error of another
        // kind, are left to Missing and NotChecked.
        if (!RightMissing(outcome)) return;
        refused.emplace_back(what);
        // The first refusal supplies the wording for all; the remaining parts are added by name.
        // The calls below therefore also settle whose text is used, starting with the mode.
        if (problem.empty()) problem = outcome.problem;
    };
    note(reading.modeOutcome, "CPU mode");
    note(reading.ledsOutcome, "LEDs");
    note(reading.modulesOutcome, "modules");
    note(reading.runtimeOutcome, "cycle time");
    note(reading.bufferOutcome, "diagnostic buffer");
    // An empty text means that no right is missing, and both calls in RunWebHealthCheck test for
    // it.
    if (refused.empty()) return {};
    return problem + " (" + JoinedNonEmpty(refused, ", ") + ")" + std::string(RightsRemedy(reading.session.user));
}

// The lasting states: mode, LEDs, modules, cycle times and load.
void AddStateChannels(std::vector<CheckChannel>& channels, const WebHealthReading& reading) {
    // Here and below, a part that was not given adds no channel. A 0 in its place would look like
    // a measured value: a stopped CPU here, or no faults further down.
    if (reading.mode) {
        // The lower limit is 1, so the 0 of a CPU that is not running is an error. The other
        // channels of this function have an upper limit or just a range.
        Add(channels, "CPU Running", "cpu_running", Running(*reading.mode) ? 1 : 0, kFlagUnit,
            ChannelLimits{1, std::nullopt, "CPU not in RUN", "CPU not in RUN"});
    }
    if (reading.leds) {
        long lit = 0;
        for (const WebLed& led : *reading.leds) {
            if (IsFaultLed(led) && Lit(led)) ++lit;
        }
        Add(channels, "Fault LEDs", "fault_leds", lit, kLedUnit, AboveZero("Fault LEDs lit", "fault LEDs lit"));
    }
    if (reading.modules) {
        long notOk = 0;
        for (const WebIoModule& module : *reading.modules) {
            // A module whose state is unknown is not counted as a fault; the message names it
            // among the missing parts.
            if (module.status && !ModuleOk(*module.status)) ++notOk;
        }
        Add(channels, "Modules Not OK", "modules_not_ok", notOk, kModuleUnit,
            AboveZero("Modules not OK", "modules not OK"));
    }
    if (reading.runtime) {
        const WebRuntimeInformation& runtime = *reading.runtime;
        // Cycle times and loads are measurements for the record: they get a range but no limit
        // that would turn them into an error.
        Add(channels, "Cycle Time Max", "cycle_time_max", Milliseconds(runtime.longestCycle), kTimeUnit,
            RangeOnly(0, kLongestCycleMs));
        Add(channels, "Cycle Time Min", "cycle_time_min", Milliseconds(runtime.shortestCycle), kTimeUnit,
            RangeOnly(0, kLongestCycleMs));
        Add(channels, "Cycle Time Current", "cycle_time_current", Milliseconds(runtime.currentCycle), kTimeUnit,
            RangeOnly(0, kLongestCycleMs));
        Add(channels, "Program Load", "program_load", Percent(runtime.cyclicLoad), kPercentUnit, RangeOnly(0, 100));
        Add(channels, "Communication Load", "communication_load", Percent(runtime.communicationLoad), kPercentUnit,
            RangeOnly(0, 100));
    }
}

}  // namespace

namespace {

// Prefers the short text, falls back to the long one and finally to "(no text)", so that the line
// of an event has no gap.
std::string MeaningOf(const WebDiagnosticEntry& entry) {
    std::string text = entry.shortText.empty() ? entry.longText : entry.shortText;
    if (text.empty()) text = "(no text)";
    return AsUtf8(text);
}

}  // namespace

// The text of one event for both the message and the finding. An incoming entry has no mark, while
// an outgoing one has " going" after its code.
std::string WebEntryText(const WebDiagnosticEntry& entry) {
    return WebTimeText(entry.time) + " " + MeaningOf(entry) + " (" + WebEventText(entry.textlistId, entry.textId) +
           (entry.incoming ? "" : " going") + ")";
}

Finding WebEntryFinding(const WebDiagnosticEntry& entry) {
    EventFacts facts;
    // Time, code and meaning come from the same helpers as the text, so the data of a finding and
    // its line agree.
    facts.time = WebTimeText(entry.time);
    facts.eventCode = WebEventText(entry.textlistId, entry.textId);
    facts.meaning = MeaningOf(entry);
    // As the error events' channel counts them: the API gives no class of
    // event, and an incoming entry is a fault or a state arising.
    facts.error = entry.incoming;
    facts.incoming = entry.incoming;
    return NewEventFinding(WebEntryText(entry), facts);
}

std::vector<CheckChannel> WebHealthChannels(const WebHealthReading& reading, const WebNewEntries* newEntries,
                                            HealthParts parts) {
    std::vector<CheckChannel> channels;
    if (ReadsState(parts)) AddStateChannels(channels, reading);
    // Without new entries to count, as when the state could not be opened, both event channels are
    // left out and not shown as 0.
    if (parts != HealthParts::State && newEntries && reading.buffer) {
        // The API gives no class of event: an incoming entry (a fault or
        // a state arising) counts as an error event, an outgoing one (its
        // end) does not.
        const long errors = static_cast<long>(std::count_if(newEntries->entries.begin(), newEntries->entries.end(),
                                                            [](const WebDiagnosticEntry& e) { return e.incoming; }));
        // The number of new events is for information and has no limit here; the incoming ones
        // alone can raise an error. Five new entries with two incoming ones give 5 and 2, and the
        // 2 is the error.
        Add(channels, "New Diagnostic Events", "new_diagnostic_events", static_cast<long>(newEntries->entries.size()),
            kEventUnit, Uncapped());
        Add(channels, "New Error Events", "new_error_events", errors, kEventUnit,
            AboveZero("New error events in the diagnostic buffer", "new error events"));
    }
    return channels;
}

CheckResult RunWebHealthCheck(const CheckContext& context, HealthParts parts) {
    // context.web must be set, as it is used without a test. The reading is done once and covers
    // all parts, whichever were chosen.
    const WebHealthReading reading = context.web->ReadWebHealth();
    if (reading.session.failure) return PlcErrorResult("Health", *reading.session.failure);
    if (NothingGiven(reading, parts)) {
        // A missing right is reported first, as it is one cause behind several missing parts and
        // comes with advice. Otherwise the error lists the parts with their own reasons.
        const std::string rights = RightsAdvice(reading);
        if (!rights.empty()) return ErrorResult(CheckErrorKind::NotSupported, "Health: " + rights);
        return ErrorResult(CheckErrorKind::NotSupported, "Health: the controller gave none of the health parts: " +
                                                             JoinedNonEmpty(Missing(reading, parts), ", "));
    }
    // The lasting part keeps no state file: the events are the other part's.
    std::optional<StateOutcome> state;
    if (reading.buffer && parts != HealthParts::State) {
        state = ApplyState(context, reading, NewestFirst(reading.buffer->entries));
    }
    // Points into state, which is not changed after this. It is null both if the events were not
    // asked for and if the comparison could not be made.
    const WebNewEntries* newEntries = state && state->newEntries ? &*state->newEntries : nullptr;
    CheckResult result;
    result.channels = WebHealthChannels(reading, newEntries, parts);
    result.message = HealthMessage(context, reading, state, parts);
    result.notChecked = NotChecked(reading, parts);
    const std::string rights = RightsAdvice(reading);
    // Added before comparisonNotMade is set, because that flag follows from whether the list is
    // empty.
    if (!rights.empty()) result.notChecked.push_back(rights);
    result.comparisonNotMade = !result.notChecked.empty();
    // A problem with the state file is reported on its own and does not add to notChecked.
    if (state && state->trouble) result.fileProblems.push_back({state->trouble->text, state->trouble->reason});
    if (newEntries) {
        // Every new entry gets a finding, including those that the message had no room for.
        for (const WebDiagnosticEntry& entry : newEntries->entries) result.findings.push_back(WebEntryFinding(entry));
    }
    return result;
}

}  // namespace vondrik
