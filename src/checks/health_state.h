// The diagnostics state: the newest diagnostic-buffer entry the last health
// run saw, so that the next run reports only the entries that came after it.
// It is kept per profile in a small text file in the base directory, one
// "key=value" per line, which a person can read and delete:
//
//   # Diagnostics state of vondrik --health: the newest diagnostic-buffer entry the last run saw.
//   # Each run reports the entries newer than it and records the newest; delete this file to start again.
//   # newest entry: 2016-02-08 23:08:10.264 STARTUP -> RUN (16#4302)
//   recorded=2026-12-15 10:41:53
//   recorded-for=Press3.Prf
//   newest-entry=4302FF68C7000000081477141602082308102642
//   older-entries=4303FF68C7000000081477141602082307592012 ...
//   entry-count=21
//
// (the newest entry's identity, 20 bytes, in hex without blanks (over S7comm
// the entry as sent), empty when the buffer was empty; the entries after it, up to kRecordedOlderEntries, blank
// between them; the number of entries the buffer held). A new entry
// identical to the newest one is found by the run of entries after it.
// Files written before "older-entries" and "entry-count" existed lack them
// and are read as they are. Unlike a baseline it moves on by itself: every run that read the
// buffer and found a newer entry records that one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/baseline_file.h"
#include "plc/controller_health.h"

namespace vondrik {

// How many entries after the newest one a state records.
inline constexpr std::size_t kRecordedOlderEntries = 7;

struct DiagnosticsState {
    std::string recorded;  // local time "YYYY-MM-DD hh:mm:ss", shown only
    // The profile it was recorded for; a file without the line serves anyone.
    std::optional<std::string> recordedFor;
    // The newest entry the run saw; nothing when the buffer was empty.
    std::optional<EntryIdentity> newestEntry;
    // The entries after it, newest first.
    std::vector<EntryIdentity> olderEntries;
    // How many entries the buffer held; nothing in a file without the line.
    std::optional<std::size_t> entryCount;

    bool operator==(const DiagnosticsState&) const = default;
};

// The file's text, CR LF line ends. newestEntryText says in the comment what
// the newest entry is, for the person who opens the file ("2016-02-08
// 23:08:10.264 STARTUP -> RUN (16#4302)"); it is not read back.
std::string FormatDiagnosticsState(const DiagnosticsState& state, std::string_view newestEntryText);

// The state a file's text holds, or nothing and why in problem (never with
// the file's contents). Empty lines and lines starting with "#" are skipped;
// "recorded" and "newest-entry" must appear once, "recorded-for" at most
// once, and no other key may appear. LF or CR LF line ends.
std::optional<DiagnosticsState> ParseDiagnosticsState(std::string_view text, std::string& problem);

// The outcome of looking for the state file.
using DiagnosticsStateFile = ParsedKeptFile<DiagnosticsState>;

DiagnosticsStateFile ReadDiagnosticsStateFile(const std::string& path);

}  // namespace vondrik
