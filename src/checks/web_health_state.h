// The diagnostics state of a health check over the web route: which
// diagnostic-buffer entries the last run saw, so that the next run reports
// only the entries after them, and the sensor's own logins, whose entries
// no run reports. It is kept per profile in a small text file in the base
// directory, one "key=value" per line, which a person can read and delete:
//
//   format=1
//   # Diagnostics state of vondrik --health over the web route: ...
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf (https)
//   newest-time=2024-06-03T13:25:55.055000000Z
//   newest-entries=2:16403:incoming
//   entry-count=57
//   login-event=19:16387
//   own-sessions=2024-06-03T13:30:00.100000000Z/2024-06-03T13:30:10.100000000Z ...
//
// newest-time is the newest entry's time (empty when the buffer was empty),
// newest-entries the event and status of every entry at that time (so that a
// later entry of the same nanosecond is still new), entry-count the number
// the buffer held. login-event is the event the controller writes for a
// login, learned from the entry that was newest right after the sensor's
// own login; own-sessions are the sensor's own sessions (from that entry to
// the latest end of the logout, on the controller's clock), oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "plc/web/web_readings.h"

namespace vondrik {

// The most own sessions a state keeps: the older ones lie before every entry
// a buffer still holds, in practice.
inline constexpr std::size_t kRecordedOwnSessions = 16;

struct WebEventIdentity {
    std::uint32_t textlistId = 0;
    std::uint32_t textId = 0;

    auto operator<=>(const WebEventIdentity&) const = default;
};

inline WebEventIdentity IdentityOf(const WebDiagnosticEntry& entry) { return {entry.textlistId, entry.textId}; }

// One of the sensor's own sessions, on the controller's clock.
struct WebOwnSpan {
    WebTime start;
    WebTime end;

    bool operator==(const WebOwnSpan&) const = default;
};

// An entry as the state names those at the newest time: "2:16403:incoming".
std::string WebEntryKey(const WebDiagnosticEntry& entry);

struct WebDiagnosticsState {
    std::string recorded;  // local time, shown only
    std::optional<std::string> recordedFor;
    // Nothing: the buffer was empty.
    std::optional<WebTime> newestTime;
    std::vector<std::string> newestEntries;
    std::uint64_t entryCount = 0;
    std::optional<WebEventIdentity> loginEvent;
    std::vector<WebOwnSpan> ownSessions;
    // False in a state a posture or program run wrote for its own session
    // before any health run: it holds no entries to compare with.
    bool entriesRecorded = true;

    bool operator==(const WebDiagnosticsState&) const = default;
};

// The file's text, CR LF line ends.
std::string FormatWebDiagnosticsState(const WebDiagnosticsState& state);

// The state a file's text holds, or nothing and why in problem.
std::optional<WebDiagnosticsState> ParseWebDiagnosticsState(std::string_view text, std::string& problem);

using WebDiagnosticsStateFile = ParsedKeptFile<WebDiagnosticsState>;

WebDiagnosticsStateFile ReadWebDiagnosticsStateFile(const std::string& path);

}  // namespace vondrik
