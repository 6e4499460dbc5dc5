#include "checks/health_state.h"

#include "common/checked_output.h"
#include "common/hex.h"
#include "common/integer_conversion.h"
#include "plc/health_events.h"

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

std::optional<std::array<std::uint8_t, kDiagnosticEntrySize>> EntryBytes(std::string_view text) {
    if (text.size() != 2 * kDiagnosticEntrySize) return std::nullopt;
    std::array<std::uint8_t, kDiagnosticEntrySize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::optional<std::uint8_t> value = NumberOf<std::uint8_t>(text.substr(2 * i, 2), 16);
        if (!value) return std::nullopt;
        bytes[i] = *value;
    }
    return bytes;
}

// "# newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)", for
// the person who opens the file.
std::string NewestEntryComment(const DiagnosticsState& state) {
    if (!state.newestEntry) return "# newest entry: none (the buffer was empty)";
    const DiagnosticEntry entry = DecodeDiagnosticEntry(*state.newestEntry);
    return "# newest entry: " + (entry.time ? entry.time->Text() : std::string("(no valid time)")) + " " +
           EventMeaning(entry.eventId, entry.obNumber) + " (16#" + HexNumber(entry.eventId, 4) + ")";
}

}  // namespace

std::string FormatDiagnosticsState(const DiagnosticsState& state) {
    std::string text;
    for (const std::string_view line : kHeaderLines) {
        text += line;
        text += kLineEnd;
    }
    text += NewestEntryComment(state);
    text += kLineEnd;
    text += std::string(kRecordedKey) + "=" + EscapedText(state.recorded);
    text += kLineEnd;
    if (state.recordedFor) {
        text += std::string(kRecordedForKey) + "=" + EscapedText(*state.recordedFor);
        text += kLineEnd;
    }
    text += std::string(kNewestEntryKey) + "=" + (state.newestEntry ? HexBytes(*state.newestEntry) : std::string());
    text += kLineEnd;
    return text;
}

std::optional<DiagnosticsState> ParseDiagnosticsState(std::string_view text, std::string& problem) {
    DiagnosticsState state;
    bool recordedSeen = false;
    bool newestSeen = false;
    int lineNumber = 0;
    for (const std::string_view line : TextLines(text)) {
        ++lineNumber;
        if (line.empty() || line.starts_with('#')) continue;
        const std::string where = "line " + std::to_string(lineNumber);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problem = where + " has no \"=\"";
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool* seen = nullptr;
        bool valid = false;
        bool recordedForSeen = state.recordedFor.has_value();
        if (key == kRecordedKey) {
            seen = &recordedSeen;
            std::optional<std::string> recorded = UnescapedText(value);
            valid = recorded.has_value();
            if (valid) state.recorded = std::move(*recorded);
        } else if (key == kRecordedForKey) {
            seen = &recordedForSeen;
            state.recordedFor = UnescapedText(value);
            valid = state.recordedFor.has_value();
        } else if (key == kNewestEntryKey) {
            seen = &newestSeen;
            state.newestEntry = value.empty() ? std::nullopt : EntryBytes(value);
            valid = value.empty() || state.newestEntry.has_value();
        } else {
            problem = where + ": unknown key";
            return std::nullopt;
        }
        if (*seen) {
            problem = where + ": \"" + std::string(key) + "\" given twice";
            return std::nullopt;
        }
        *seen = true;
        if (!valid) {
            problem = where + ": invalid " + std::string(key);
            return std::nullopt;
        }
    }
    if (!recordedSeen) {
        problem = "no " + std::string(kRecordedKey);
        return std::nullopt;
    }
    if (!newestSeen) {
        problem = "no " + std::string(kNewestEntryKey);
        return std::nullopt;
    }
    return state;
}

DiagnosticsStateFile ReadDiagnosticsStateFile(const std::string& path) {
    return ReadParsedKeptFile<DiagnosticsState>(path, kMaxStateBytes, ParseDiagnosticsState);
}

std::optional<std::string> WriteDiagnosticsStateFile(const std::string& path, const DiagnosticsState& state) {
    return WriteKeptFile(path, FormatDiagnosticsState(state));
}

}  // namespace vondrik
