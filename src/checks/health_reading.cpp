/*
 * Turns the lists a controller gave into output channels, the set of new diagnostic entries,
 * findings and one closing message. The functions keep no state between calls and do no input or
 * output; what was seen before comes in as arguments. EntriesAfter decides which entries are new,
 * and its result feeds both HealthChannels and HealthMessage, so the counts and the text agree. A
 * list that did not come is an empty optional: its channels are left out, and MissingListsText
 * puts the reason into the message. The buffer is expected newest first, which RunsOldestFirst
 * lets a caller test.
 */
#include "checks/health_reading.h"

#include <algorithm>
#include <chrono>

#include "common/text.h"
#include "common/utf8.h"

namespace vondrik {

namespace {

// 0/1 channels use the flag channels' unit, which monitors already know.
constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kLedUnit = "LEDs";
constexpr std::string_view kTimeUnit = "ms";
constexpr std::string_view kEventUnit = "Events";
constexpr std::string_view kMinuteUnit = "Minutes";

// The cycle times are 16-bit values of at most 32767 ms; the minutes since
// a restart are shown up to a century.
constexpr long kLongestCycle = 32767;
constexpr long kMostMinutes = 52596000;  // 100 x 365.25 days of 1440 minutes

constexpr std::string_view kPartSeparator = " - ";
constexpr std::string_view kCutMark = "...";

ChannelLimits RangeOnly(long lowest, long highest) {
    ChannelLimits limits;
    limits.lowest = lowest;
    limits.highest = highest;
    return limits;
}

// A count whose largest value depends on the controller (its LEDs, its
// buffer's size) states no highest value: a stored metric keeps one range
// for every controller.
ChannelLimits Uncapped(ChannelLimits limits) {
    limits.highest = std::nullopt;
    return limits;
}

// True for Both as well as State, so only an events-only run skips the lasting states.
bool ReadsState(HealthParts parts) { return parts != HealthParts::Events; }

void AddChannel(std::vector<CheckChannel>& channels, std::string_view name, std::string_view label,
                std::optional<std::int64_t> value, std::string_view unit, ChannelLimits limits) {
    // A value that is not known leaves the channel out; reporting 0 instead would look like a real
    // measurement.
    if (!value) return;
    channels.push_back(
        {std::string(name), std::string(label), std::to_string(*value), std::string(unit), std::move(limits), {}});
}

// Seconds and days are counted in 64 bits on every platform (long is 32
// bits on Windows): a count since 1970 passes 2^31 seconds in January 2038.
using TimeCount = std::int64_t;
static_assert(sizeof(TimeCount) == 8);

// Days since 1970-01-01 of a Gregorian date.
TimeCount DaysFromCivil(int year, int month, int day) {
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its counting year: 2024-02-29 belongs to 2023 here.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so negative years are shifted first to round down: year
    // -1 gives era -1, not 0.
    const TimeCount era = (year >= 0 ? year : year - 399) / 400;
    const TimeCount yearOfEra = year - era * 400;
    // The day is counted from 1 March as 0. For 8 February the month becomes 11, (153 * 11 + 2) /
    // 5 is 337, and adding 8 - 1 gives 344.
    const TimeCount dayOfYear = (TimeCount{153} * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const TimeCount dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date itself
    // is era 4, year 369, day 306: 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// No time zone is applied, so a result is only meaningful as a difference between two times of the
// same clock. Hours and minutes are widened before they are multiplied.
TimeCount SecondsOf(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * 86400 + TimeCount{hour} * 3600 + TimeCount{minute} * 60 + second;
}

// The part below a millisecond is dropped, not rounded: 1999 microseconds give 1.
std::int64_t WholeMilliseconds(std::chrono::microseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// A list that was never asked for has no problem text of its own, hence the fixed words.
std::string Why(const ListOutcome& outcome) { return outcome.asked ? outcome.problem : "not read"; }

// "RUN, LEDs lit: SF, BUS1F (flashing)": the mode and every LED lit or
// flashing but RUN and STOP, which the mode already says.
std::string StateText(const ControllerHealth& health, HealthParts read) {
    if (!ReadsState(read)) return {};
    std::vector<std::string> parts;
    if (health.mode) parts.push_back(CpuModeName(health.mode->mode));
    if (health.leds) {
        std::vector<std::string> lit;
        for (const LedState& led : *health.leds) {
            if (!led.Lit() || led.role == LedRole::Mode) continue;
            lit.push_back(led.name + (led.flashing ? " (flashing)" : ""));
        }
        // With nothing lit the whole part is left out, so the message does not end in an empty
        // list.
        if (!lit.empty()) parts.push_back("LEDs lit: " + JoinedNonEmpty(lit, ", "));
    }
    return JoinedNonEmpty(parts, ", ");
}

std::string CountText(std::size_t count, std::string_view what) {
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

// "2 new events: A, B" cut so that the whole message, with what stands
// before it, stays within the longest message: "A, ... and 1 more".
std::string EventsText(const std::string& before, const std::vector<DiagnosticEntry>& entries) {
    // The head counts all new entries, including those cut from the list below.
    const std::string head = CountText(entries.size(), "new event") + ": ";
    std::vector<std::string> items;
    items.reserve(entries.size());
    for (const DiagnosticEntry& entry : entries) items.push_back(EntryText(entry));
    const std::size_t room = kMaxHealthMessageLength;
    // The text before the list is not part of the result, but it uses up room in the same message.
    std::size_t length = before.size() + head.size();
    std::size_t shown = 0;
    for (; shown < items.size(); ++shown) {
        // The 2 is the ", " that stands before every item but the first.
        const std::size_t withItem = length + (shown > 0 ? 2 : 0) + items[shown].size();
        const std::size_t left = items.size() - shown - 1;
        // Room for the closing note is kept as long as entries would remain after this one. With
        // three entries the first needs 16 characters more than its own text: 2 for ", " and 14
        // for "... and 2 more".
        const std::size_t tail = left == 0 ? 0 : 2 + std::string("... and " + std::to_string(left) + " more").size();
        // The list stops at the first entry that does not fit, even if a later one is shorter, so
        // the entries shown are the newest without gaps. Since the note was counted for each
        // accepted entry, it still fits after the last of them.
        if (withItem + tail > room) break;
        length = withItem;
    }
    std::string text = head;
    for (std::size_t i = 0; i < shown; ++i) text += (i > 0 ? ", " : "") + items[i];
    // When not even the first entry fits, the list is only the note, without a leading comma.
    if (shown < items.size()) {
        text += std::string(shown > 0 ? ", " : "") + "... and " + std::to_string(items.size() - shown) + " more";
    }
    return text;
}

std::string NewEntriesText(const std::string& before, const NewEntries& newEntries) {
    switch (newEntries.basis) {
        case NewEntries::Basis::StateRecorded: return "state recorded";
        case NewEntries::Basis::StateNotRecorded: return "state not recorded";
        case NewEntries::Basis::Compared:
            return newEntries.entries.empty() ? "no new events" : EventsText(before, newEntries.entries);
        case NewEntries::Basis::TurnedOver: break;
    }
    // The note is handed on as part of the text before the list, so that its length counts against
    // the room too.
    const std::string note = "buffer turned over since the last run: events may have been lost; ";
    if (newEntries.entries.empty()) return note + "no entries now";
    return note + EventsText(before + note, newEntries.entries);
}

// The lasting states: the mode, the fault LEDs and forcing, the cycle times.
void AddStateChannels(std::vector<CheckChannel>& channels, const ControllerHealth& health) {
    std::optional<long> cpuRunning;
    // Any mode but RUN counts as 0; a mode that was not given stays empty and leaves the channel
    // out.
    if (health.mode) cpuRunning = health.mode->mode == kCpuModeRun ? 1 : 0;
    AddChannel(channels, "CPU Running", "cpu_running", cpuRunning, kFlagUnit,
               ChannelLimits{1, std::nullopt, "CPU not in RUN", "CPU not in RUN"});
    if (health.leds) {
        long litFaultLeds = 0;
        // Stays empty until an LED with the Force role turns up, which keeps "cannot tell" apart
        // from 0, "not forced".
        std::optional<long> force;
        for (const LedState& led : *health.leds) {
            if (led.role == LedRole::Fault && led.Lit()) ++litFaultLeds;
            // With several such LEDs one lit is enough: the maximum keeps a 1 once it is found.
            if (led.role == LedRole::Force) force = std::max(force.value_or(0), led.Lit() ? 1L : 0L);
        }
        AddChannel(channels, "Fault LEDs", "fault_leds", litFaultLeds, kLedUnit,
                   Uncapped({std::nullopt, 0, "Fault LEDs lit", "fault LEDs lit"}));
        AddChannel(channels, "Force Active", "force_active", force, kFlagUnit,
                   ChannelLimits{std::nullopt, 0, "Values forced (FRCE lit)", "values forced"});
    }
    if (health.cycleTimes) {
        AddChannel(channels, "Cycle Time Max", "cycle_time_max", WholeMilliseconds(health.cycleTimes->longest),
                   kTimeUnit, RangeOnly(0, kLongestCycle));
        AddChannel(channels, "Cycle Time Min", "cycle_time_min", WholeMilliseconds(health.cycleTimes->shortest),
                   kTimeUnit, RangeOnly(0, kLongestCycle));
    }
}

}  // namespace

// Compares against a single entry, so the search stops at the first identical one, and a new entry
// equal to newestSeen would not be noticed. The overload with a run of entries tells these apart.
NewEntries EntriesAfter(const std::vector<DiagnosticEntry>& buffer, const std::optional<EntryIdentity>& newestSeen) {
    NewEntries result;
    result.basis = NewEntries::Basis::Compared;
    if (!newestSeen) {
        result.entries = buffer;
        return result;
    }
    const auto seen = std::find_if(buffer.begin(), buffer.end(),
                                   [&](const DiagnosticEntry& entry) { return entry.identity == *newestSeen; });
    if (seen == buffer.end()) result.basis = NewEntries::Basis::TurnedOver;
    // If the entry was not found, seen is the end of the buffer and this copies every entry, as
    // TurnedOver promises.
    result.entries.assign(buffer.begin(), seen);
    return result;
}

NewEntries EntriesAfter(const std::vector<DiagnosticEntry>& buffer, const std::vector<EntryIdentity>& seen,
                        std::optional<std::size_t> seenCount) {
    NewEntries result;
    result.basis = NewEntries::Basis::Compared;
    // An empty list means that the last run saw an empty buffer, so everything in it now is new
    // and nothing was lost.
    if (seen.empty()) {
        result.entries = buffer;
        return result;
    }
    // The seen run at position start: all of it, or (partial) as much as
    // the buffer still holds.
    const auto matchesAt = [&](std::size_t start, bool partial) {
        // A full match must lie wholly inside the buffer; without this test a run cut off by the
        // buffer's end would pass as complete.
        if (!partial && start + seen.size() > buffer.size()) return false;
        for (std::size_t i = 0; i < seen.size() && start + i < buffer.size(); ++i) {
            if (buffer[start + i].identity != seen[i]) return false;
        }
        return true;
    };
    // A buffer that grew from 2 to 3 entries has at least one new one, so the search starts at
    // position 1. For the buffer A, A, A and the seen run A, A a search from 0 would match at once
    // and miss the new entry. The comparison also keeps the unsigned subtraction from wrapping
    // when the buffer shrank.
    const std::size_t grown = seenCount && buffer.size() > *seenCount ? buffer.size() - *seenCount : 0;
    // The second pass accepts a run cut off by the buffer's end. With the buffer N, A, B and the
    // seen run A, B, C no full match exists, but A, B matches at position 1, so N alone is new.
    for (const bool partial : {false, true}) {
        for (std::size_t start = grown; start < buffer.size(); ++start) {
            if (!matchesAt(start, partial)) continue;
            // The entries are newest first, so exactly those in front of the matched run came
            // after the last run.
            result.entries.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
            return result;
        }
    }
    result.basis = NewEntries::Basis::TurnedOver;
    result.entries = buffer;
    return result;
}

bool RunsOldestFirst(const std::vector<DiagnosticEntry>& buffer) {
    // Arrays compare element by element from the front, so the fields must stand from the year
    // down to the millisecond.
    const auto key = [](const EventTime& t) {
        return std::array<int, 7>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
    };
    long rises = 0;
    long falls = 0;
    const EventTime* previous = nullptr;
    for (const DiagnosticEntry& entry : buffer) {
        // An entry without a valid time is passed over, and its neighbours are compared with each
        // other instead.
        if (!entry.time) continue;
        if (previous) {
            if (key(*entry.time) > key(*previous)) ++rises;
            if (key(*entry.time) < key(*previous)) ++falls;
        }
        previous = &*entry.time;
    }
    // A tie is not the wrong way: an empty buffer, a single entry or equal times all give false.
    // Times of 10:00, 10:01 and 10:02 in buffer order make two rises and no fall, so true.
    return rises > falls;
}

std::optional<std::int64_t> MinutesSinceRestart(const std::vector<DiagnosticEntry>& buffer, const DateTime& plcClock) {
    if (plcClock == DateTime{}) return std::nullopt;
    // The first match is the newest restart because the buffer is newest first. A restart without
    // a valid time is skipped, so an older one with a time may be used.
    const auto restart = std::find_if(buffer.begin(), buffer.end(), [](const DiagnosticEntry& entry) {
        return entry.startupToRun && entry.time.has_value();
    });
    if (restart == buffer.end()) return std::nullopt;
    const EventTime& at = *restart->time;
    const TimeCount since = SecondsOf(plcClock.Year(), plcClock.Month(), plcClock.Day(), plcClock.Hour(),
                                      plcClock.Minute(), plcClock.Second()) -
                            SecondsOf(at.year, at.month, at.day, at.hour, at.minute, at.second);
    // A clock set back since the restart would give a negative age, which is reported as unknown.
    if (since < 0) return std::nullopt;
    // Only whole minutes count: a restart at 23:08:10 and a clock at 23:10:09 are 119 seconds
    // apart and give 1. The entry's milliseconds are ignored.
    return since / 60;
}

std::vector<CheckChannel> HealthChannels(const ControllerHealth& health, const NewEntries* newEntries,
                                         std::optional<std::int64_t> minutesSinceRestart, HealthParts parts) {
    std::vector<CheckChannel> channels;
    if (ReadsState(parts)) AddStateChannels(channels, health);
    // Both the comparison and the buffer must be there; otherwise a count of 0 would claim that
    // nothing new had happened.
    const bool events = parts != HealthParts::State && newEntries && health.diagnosticBuffer;
    if (events) {
        const long errors = static_cast<long>(std::count_if(newEntries->entries.begin(), newEntries->entries.end(),
                                                            [](const DiagnosticEntry& entry) { return entry.error; }));
        AddChannel(channels, "New Diagnostic Events", "new_diagnostic_events",
                   static_cast<long>(newEntries->entries.size()), kEventUnit, Uncapped({}));
        AddChannel(channels, "New Error Events", "new_error_events", errors, kEventUnit,
                   Uncapped({std::nullopt, 0, "New error events in the diagnostic buffer", "new error events"}));
    }
    // With both parts the restart time stands after the events, as it
    // always has; alone, the lasting part has it whenever the buffer came.
    const bool restart = parts == HealthParts::Both ? events : parts == HealthParts::State && health.diagnosticBuffer;
    // Even when the channel is wanted, AddChannel still drops it if no restart time could be
    // worked out.
    if (restart) {
        AddChannel(channels, "Minutes Since Restart", "minutes_since_restart", minutesSinceRestart, kMinuteUnit,
                   RangeOnly(0, kMostMinutes));
    }
    return channels;
}

std::vector<std::string> HealthNotChecked(const ControllerHealth& health, HealthParts parts) {
    std::vector<std::string> notChecked;
    if (ReadsState(parts)) {
        if (!health.mode) notChecked.push_back("CPU mode not checked");
        if (!health.leds) notChecked.push_back("LEDs not checked");
        if (!health.cycleTimes) notChecked.push_back("cycle time not checked");
    }
    // Stands outside the test above because each part needs the buffer: the events for their
    // entries, the lasting states for the restart time.
    if (!health.diagnosticBuffer) notChecked.push_back("diagnostic buffer not checked");
    return notChecked;
}

// One missing list is enough here, whereas NothingGiven needs all of them missing. A list counts
// only if the parts being run read it, so an events-only run depends on the buffer alone.
bool HealthComparisonNotMade(const ControllerHealth& health, HealthParts parts) {
    return (ReadsState(parts) && (!health.mode || !health.leds || !health.cycleTimes)) || !health.diagnosticBuffer;
}

bool NothingGiven(const ControllerHealth& health, HealthParts parts) {
    return (!ReadsState(parts) || (!health.mode && !health.leds && !health.cycleTimes)) && !health.diagnosticBuffer;
}

// Empty when every list the parts need came; HealthMessage relies on that to leave the whole
// section out.
std::string MissingListsText(const ControllerHealth& health, HealthParts parts) {
    std::vector<std::string> missing;
    if (ReadsState(parts)) {
        if (!health.mode) missing.push_back("CPU mode (" + Why(health.modeOutcome) + ")");
        if (!health.leds) missing.push_back("LEDs (" + Why(health.ledsOutcome) + ")");
        if (!health.cycleTimes) missing.push_back("cycle time (" + Why(health.cycleTimesOutcome) + ")");
    }
    if (!health.diagnosticBuffer) missing.push_back("diagnostic buffer (" + Why(health.diagnosticBufferOutcome) + ")");
    return JoinedNonEmpty(missing, ", ");
}

std::string EntryText(const DiagnosticEntry& entry) {
    const std::string time = entry.time ? entry.time->Text() : "(no valid time)";
    return time + " " + entry.meaning + " (" + entry.eventCode + ")";
}

Finding EntryFinding(const DiagnosticEntry& entry) {
    EventFacts facts;
    // Without a valid time the fact stays unset, while the finding's line says "(no valid time)".
    if (entry.time) facts.time = entry.time->Text();
    facts.eventCode = entry.eventCode;
    facts.meaning = entry.meaning;
    facts.error = entry.error;
    return NewEventFinding(EntryText(entry), facts);
}

std::string HealthMessage(std::string_view description, const ControllerHealth& health, const NewEntries* newEntries,
                          HealthParts parts) {
    const std::string missing = MissingListsText(health, parts);
    std::string message = JoinedNonEmpty({"(SPS) " + std::string(description), StateText(health, parts),
                                          missing.empty() ? std::string() : "not given by the controller: " + missing},
                                         kPartSeparator);
    if (newEntries && parts != HealthParts::State) {
        // The separator is included so that EventsText subtracts the full length that stands
        // before the list.
        const std::string before = message + std::string(kPartSeparator);
        message = before + NewEntriesText(before, *newEntries);
    }
    // EventsText writes its head and note even when no room is left, and a description can be long
    // by itself, so this last cut is what enforces the limit.
    return CutText(message, kMaxHealthMessageLength, kCutMark);
}

}  // namespace vondrik
