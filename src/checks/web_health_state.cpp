#include "checks/web_health_state.h"

#include "checks/key_value_lines.h"
#include "common/checked_output.h"
#include "common/integer_conversion.h"

namespace vondrik {

namespace {

// A state file is a few kilobytes: the newest entries and the own sessions.
constexpr std::size_t kMaxStateBytes = 16 * 1024;
// The most entries of one nanosecond a state names.
constexpr std::size_t kMostNewestEntries = 64;

constexpr std::string_view kHeaderLines[] = {
    "# Diagnostics state of vondrik --health over the web route: the newest diagnostic-buffer entries the last",
    "# run saw, and the sensor's own logins (their event and sessions), whose entries no run reports.",
    "# Each run reports the entries newer than these; delete this file to start again.",
};

constexpr int kFormat = 1;

using Field = KeyValueField<WebDiagnosticsState>;

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        words.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

bool ParseIdentity(std::string_view text, WebEventIdentity& identity) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return StoreNumberOf(text.substr(0, colon), identity.textlistId) &&
           StoreNumberOf(text.substr(colon + 1), identity.textId);
}

bool ParseEntryKey(std::string_view text) {
    const std::size_t last = text.rfind(':');
    if (last == std::string_view::npos) return false;
    const std::string_view status = text.substr(last + 1);
    WebEventIdentity identity;
    return (status == "incoming" || status == "outgoing") && ParseIdentity(text.substr(0, last), identity);
}

bool ParseNewestTime(std::string_view text, WebDiagnosticsState& state) {
    if (text.empty()) {
        state.newestTime.reset();
        return true;
    }
    state.newestTime = ParseWebTime(text);
    return state.newestTime.has_value();
}

bool ParseNewestEntries(std::string_view text, WebDiagnosticsState& state) {
    state.newestEntries.clear();
    if (text.empty()) return true;
    for (const std::string_view word : Words(text)) {
        if (!ParseEntryKey(word) || state.newestEntries.size() == kMostNewestEntries) return false;
        state.newestEntries.emplace_back(word);
    }
    return true;
}

bool ParseLoginEvent(std::string_view text, WebDiagnosticsState& state) {
    if (text.empty()) return true;
    return ParseIdentity(text, state.loginEvent.emplace());
}

std::string SessionsText(const WebDiagnosticsState& state) {
    std::vector<std::string> words;
    for (const WebOwnSpan& span : state.ownSessions)
        words.push_back(WebTimeStamp(span.start) + "/" + WebTimeStamp(span.end));
    return Joined(words);
}

bool ParseSessions(std::string_view text, WebDiagnosticsState& state) {
    state.ownSessions.clear();
    if (text.empty()) return true;
    for (const std::string_view word : Words(text)) {
        const std::size_t slash = word.find('/');
        if (slash == std::string_view::npos || state.ownSessions.size() == kRecordedOwnSessions) return false;
        const std::optional<WebTime> start = ParseWebTime(word.substr(0, slash));
        const std::optional<WebTime> end = ParseWebTime(word.substr(slash + 1));
        if (!start || !end || *end < *start) return false;
        state.ownSessions.push_back({*start, *end});
    }
    return true;
}

constexpr Field kFields[] = {
    {"recorded", [](const WebDiagnosticsState& s) { return EscapedText(s.recorded); },
     [](std::string_view t, WebDiagnosticsState& s) { return ParseKeptText(t, s.recorded); }},
    {kRecordedForKey, [](const WebDiagnosticsState& s) { return EscapedText(s.recordedFor.value_or("")); },
     [](std::string_view t, WebDiagnosticsState& s) { return ParseKeptText(t, s.recordedFor.emplace()); },
     kNeverRequired},
    {"newest-time",
     [](const WebDiagnosticsState& s) { return s.newestTime ? WebTimeStamp(*s.newestTime) : std::string(); },
     ParseNewestTime},
    {"newest-entries", [](const WebDiagnosticsState& s) { return Joined(s.newestEntries); }, ParseNewestEntries},
    {"entry-count", [](const WebDiagnosticsState& s) { return std::to_string(s.entryCount); },
     [](std::string_view t, WebDiagnosticsState& s) { return StoreNumberOf(t, s.entryCount); }},
    {"login-event",
     [](const WebDiagnosticsState& s) {
         return s.loginEvent ? std::to_string(s.loginEvent->textlistId) + ":" + std::to_string(s.loginEvent->textId)
                             : std::string();
     },
     ParseLoginEvent, kNeverRequired},
    {"own-sessions", SessionsText, ParseSessions, kNeverRequired},
    {"entries-recorded", [](const WebDiagnosticsState& s) { return s.entriesRecorded ? std::string() : "no"; },
     [](std::string_view t, WebDiagnosticsState& s) {
         s.entriesRecorded = false;
         return t == "no";
     },
     kNeverRequired},
};

}  // namespace

std::string WebEntryKey(const WebDiagnosticEntry& entry) {
    return std::to_string(entry.textlistId) + ":" + std::to_string(entry.textId) + ":" +
           (entry.incoming ? "incoming" : "outgoing");
}

std::string FormatWebDiagnosticsState(const WebDiagnosticsState& state) {
    std::string text;
    AppendFormatLine(kFormat, text);
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    AppendKeyValueLines<WebDiagnosticsState>(state, kFields, text);
    return text;
}

std::optional<WebDiagnosticsState> ParseWebDiagnosticsState(std::string_view text, std::string& problem) {
    return ParseKeyValueLines<WebDiagnosticsState>(text, kFields, kFormat, problem);
}

WebDiagnosticsStateFile ReadWebDiagnosticsStateFile(const std::string& path) {
    return ReadParsedKeptFile<WebDiagnosticsState>(path, kMaxStateBytes, ParseWebDiagnosticsState);
}

}  // namespace vondrik
