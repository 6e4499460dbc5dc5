#include "checks/health_state.h"

#include "checks/key_value_lines.h"
#include "common/checked_output.h"
#include "common/hex.h"
#include "common/integer_conversion.h"

namespace vondrik {

namespace {

// A state file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxStateBytes = 16 * 1024;

constexpr std::string_view kHeaderLines[] = {
    "# Diagnostics state of vondrik --health: the newest diagnostic-buffer entry the last run saw.",
    "# Each run reports the entries newer than it and records the newest; delete this file to start again.",
};

constexpr std::string_view kRecordedKey = "recorded";
constexpr std::string_view kNewestEntryKey = "newest-entry";
constexpr std::string_view kOlderEntriesKey = "older-entries";
constexpr std::string_view kEntryCountKey = "entry-count";
// A buffer holds at most a few thousand entries.
constexpr std::size_t kMostEntries = 65535;

// The format this writer writes. Format 1 (no format line) is every file
// written before the line existed; format 2 added the line and nothing else.
constexpr int kFormat = 2;

using Field = KeyValueField<DiagnosticsState>;

// The newest entry's 20 bytes in hex; empty when the buffer was empty.
bool ParseNewestEntry(std::string_view text, DiagnosticsState& state) {
    state.newestEntry = text.empty() ? std::nullopt : BytesOfHex<kEntryIdentitySize>(text);
    return text.empty() || state.newestEntry.has_value();
}

std::string OlderEntriesText(const DiagnosticsState& state) {
    std::string text;
    for (const auto& entry : state.olderEntries) text += (text.empty() ? "" : " ") + HexBytes(entry);
    return text;
}

bool ParseOlderEntries(std::string_view text, DiagnosticsState& state) {
    state.olderEntries.clear();
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const auto entry = BytesOfHex<kEntryIdentitySize>(text.substr(0, blank));
        if (!entry || state.olderEntries.size() == kRecordedOlderEntries) return false;
        state.olderEntries.push_back(*entry);
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
        if (text.empty()) return false;
    }
    return true;
}

bool ParseEntryCount(std::string_view text, DiagnosticsState& state) {
    std::size_t count = 0;
    if (!StoreNumberOf(text, count) || count > kMostEntries) return false;
    state.entryCount = count;
    return true;
}

// Every field of the file, in the order written, and the first format that
// requires it. The first states held only the newest entry: a file may lack
// the older entries and the buffer's count (and the name it was recorded for).
constexpr Field kFields[] = {
    {kRecordedKey, [](const DiagnosticsState& s) { return EscapedText(s.recorded); },
     [](std::string_view t, DiagnosticsState& s) { return ParseKeptText(t, s.recorded); }},
    {kRecordedForKey, [](const DiagnosticsState& s) { return EscapedText(s.recordedFor.value_or("")); },
     [](std::string_view t, DiagnosticsState& s) { return ParseKeptText(t, s.recordedFor.emplace()); }, kNeverRequired},
    {kNewestEntryKey,
     [](const DiagnosticsState& s) { return s.newestEntry ? HexBytes(*s.newestEntry) : std::string(); },
     ParseNewestEntry},
    {kOlderEntriesKey, OlderEntriesText, ParseOlderEntries, kNeverRequired},
    {kEntryCountKey,
     [](const DiagnosticsState& s) { return s.entryCount ? std::to_string(*s.entryCount) : std::string(); },
     ParseEntryCount, kNeverRequired},
};

// "# newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)", for
// the person who opens the file.
std::string NewestEntryComment(const DiagnosticsState& state, std::string_view newestEntryText) {
    if (!state.newestEntry) return "# newest entry: none (the buffer was empty)";
    return "# newest entry: " + std::string(newestEntryText);
}

}  // namespace

std::string FormatDiagnosticsState(const DiagnosticsState& state, std::string_view newestEntryText) {
    std::string text;
    AppendFormatLine(kFormat, text);
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    text += NewestEntryComment(state, newestEntryText);
    text += kLineEnd;
    AppendKeyValueLines<DiagnosticsState>(state, kFields, text);
    return text;
}

std::optional<DiagnosticsState> ParseDiagnosticsState(std::string_view text, std::string& problem) {
    return ParseKeyValueLines<DiagnosticsState>(text, kFields, kFormat, problem);
}

DiagnosticsStateFile ReadDiagnosticsStateFile(const std::string& path) {
    return ReadParsedKeptFile<DiagnosticsState>(path, kMaxStateBytes, ParseDiagnosticsState);
}

}  // namespace vondrik
