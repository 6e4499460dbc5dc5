// Which diagnostic-buffer entries a health run over the web route reports:
// those after the entries the last run saw, each once, without the entries
// of the sensor's own logins.
//
// The controller writes an entry for every login to its web server, and no
// source gives that entry's event number. So the sensor learns it: the entry
// that is newest right after its own login is the login's entry, and its
// event (text list and text) is kept in the state as the login event. Every
// own session is kept too, from that entry to the latest time its logout can
// have come (the controller's clock read at the end of the reads, plus the
// time from sending them to the logout's answer). An entry is the sensor's own only when it is of the
// login event and lies within one of its own sessions: never by its time
// alone, and another user's login (outside those sessions) stays an event.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checks/web_health_state.h"
#include "plc/web/web_readings.h"

namespace vondrik {

struct WebNewEntries {
    enum class Basis {
        StateRecorded,  // no state yet: this run records it and reports none
        Compared,       // the entries after those the last run saw
        TurnedOver,     // the buffer no longer holds what the last run saw: events may have been lost
        Cleared,        // the buffer holds fewer entries, or older ones, than the last run saw
    };
    Basis basis = Basis::StateRecorded;
    // The new entries, newest first, the own ones left out.
    std::vector<WebDiagnosticEntry> entries;
    // The new entries that were the sensor's own.
    std::vector<WebDiagnosticEntry> ownEntries;
};

// The own-login rule after this run: the login event (learned now or
// before) and the own sessions, this run's added.
struct WebOwnLogins {
    std::optional<WebEventIdentity> loginEvent;
    std::vector<WebOwnSpan> sessions;
    // For the trace: what this run learned or why it could not.
    std::string note;
};

// The entries newest first (no source settles the order the API sends).
std::vector<WebDiagnosticEntry> NewestFirst(std::vector<WebDiagnosticEntry> entries);

// The rule for this run from the last state (nothing: none yet) and this
// run's own session (nothing: it did not log in).
WebOwnLogins OwnLoginsOf(const WebDiagnosticsState* last, const std::optional<WebOwnSession>& session);

// True when the entry is the sensor's own under the rule.
bool IsOwnEntry(const WebDiagnosticEntry& entry, const WebOwnLogins& own);

// The new entries of buffer (newest first) against the last state (nothing:
// none yet, every entry is only recorded).
WebNewEntries WebEntriesAfter(const std::vector<WebDiagnosticEntry>& newestFirst, std::uint64_t countCurrent,
                              const WebDiagnosticsState* last, const WebOwnLogins& own);

// The state a run records: the newest entries, the buffer's count, the rule
// (sessions before the oldest entry the buffer holds dropped, at most
// kRecordedOwnSessions).
WebDiagnosticsState WebStateOf(const std::vector<WebDiagnosticEntry>& newestFirst, std::uint64_t countCurrent,
                               const WebOwnLogins& own);

}  // namespace vondrik
