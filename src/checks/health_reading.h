// A health run's measurement: the eight health channels, the diagnostic
// entries that are new since the last run, and the closing message, computed
// from what the controller gave. Plain values, so that every output dialect
// can use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/check_result.h"
#include "common/date_time.h"
#include "plc/controller_health.h"

namespace vondrik {

// What a health run reads and reports: both parts in one (PRTG's one
// sensor), or one of them for a monitor that runs them as two services: the
// lasting states (mode, LEDs, forcing, cycle times, the restart time), which
// alarm for as long as they last, and the new events, each reported once.
enum class HealthParts {
    Both,
    State,
    Events,
};

// Which entries of the buffer are new, against the newest entry the last
// run saw.
struct NewEntries {
    enum class Basis {
        StateRecorded,     // no state yet: this run records it and reports none
        StateNotRecorded,  // no state yet, and this run could not write one: none reported
        Compared,          // the entry the last run saw is in the buffer (or the buffer was empty then)
        TurnedOver,        // it is no longer there: every entry counts, some may have been lost
    };
    Basis basis = Basis::StateRecorded;
    // Newest first.
    std::vector<DiagnosticEntry> entries;
};

// The entries before newestSeen in buffer (newest first); every entry when
// nothing was seen before (an empty buffer) or newestSeen is no longer in
// it (then TurnedOver).
NewEntries EntriesAfter(const std::vector<DiagnosticEntry>& buffer, const std::optional<EntryIdentity>& newestSeen);

// The same against the newest entries the last run saw (newest first) and
// the number of entries its buffer held (nothing: not known). The seen
// entries are looked for as one run of entries, so that a new entry
// byte-identical to the newest seen one is still new; a buffer that has
// grown since holds at least that many new entries. Where the buffer has
// lost its oldest entries, the seen run may end with the buffer.
NewEntries EntriesAfter(const std::vector<DiagnosticEntry>& buffer, const std::vector<EntryIdentity>& seen,
                        std::optional<std::size_t> seenCount);

// True when the buffer's times run the wrong way: entries come newest first,
// so a buffer whose valid times rise more often than they fall from one entry
// to the next was sent oldest first (or its clock is broken), and which of
// its entries are new cannot be told.
bool RunsOldestFirst(const std::vector<DiagnosticEntry>& buffer);

// Minutes from the newest STARTUP -> RUN entry to the controller's
// clock; nothing when the buffer holds none with a valid time, the clock is
// the zero value, or the entry lies after the clock.
std::optional<std::int64_t> MinutesSinceRestart(const std::vector<DiagnosticEntry>& buffer, const DateTime& plcClock);

// The channels, in output order, with their labels and limits; a list the
// controller did not give leaves its channels out, and so does a CPU without
// an FRCE LED the "Force Active" channel. newEntries is nothing when the
// buffer was not read.
// The parts a run does not read leave their channels out: State has no
// event channels, Events only those.
std::vector<CheckChannel> HealthChannels(const ControllerHealth& health, const NewEntries* newEntries,
                                         std::optional<std::int64_t> minutesSinceRestart,
                                         HealthParts parts = HealthParts::Both);

// True when a list the parts need did not come: the run could not look at
// everything.
bool HealthComparisonNotMade(const ControllerHealth& health, HealthParts parts = HealthParts::Both);

// True when none of the lists the parts need came.
bool NothingGiven(const ControllerHealth& health, HealthParts parts = HealthParts::Both);

// "CPU mode (error 0xD402), LEDs (error 0xD402; 0x0019: error 0xD402), ...":
// the lists the parts need that the controller did not give, and why.
std::string MissingListsText(const ControllerHealth& health, HealthParts parts = HealthParts::Both);

// "2016-02-08 23:08:10.031 STOP: PG command or SFB 20 (16#4304)".
std::string EntryText(const DiagnosticEntry& entry);
// The entry as a new_event finding, its line EntryText.
Finding EntryFinding(const DiagnosticEntry& entry);

// What a run could not check because a list did not come, for the plugin
// line's reasons: "LEDs not checked".
std::vector<std::string> HealthNotChecked(const ControllerHealth& health, HealthParts parts = HealthParts::Both);

// The longest closing message; a longer list of events is cut and ends with
// "... and N more".
inline constexpr std::size_t kMaxHealthMessageLength = 2000;

// The closing message, one line: "(SPS) <description>", the mode and the
// LEDs lit, the lists not given, then "state recorded", "no new events" or
// the new events newest first (after a note when the buffer turned over).
std::string HealthMessage(std::string_view description, const ControllerHealth& health, const NewEntries* newEntries,
                          HealthParts parts = HealthParts::Both);

}  // namespace vondrik
