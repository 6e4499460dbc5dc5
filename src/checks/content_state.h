// The content state: when the content watch last read each block's body and
// what it found, kept per profile beside the program baseline in
// "<profile stem>.Content.State", a text file a person can read and delete:
//
//   # Content state of vondrik --program --content: when each block's body was last read.
//   # Each run reads the blocks read longest ago and records what it found; delete this file to start again.
//   format=1
//   recorded=2027-01-04 17:30:00
//   recorded-for=Press3.Prf
//   FC 12 read=2027-01-04T16:30:00.250Z body=1f3a...(64 hex digits)
//   FB 1 read=2027-01-04T16:30:00.250Z body=withheld
//   end=2
//
// (read: UTC; body: SHA-256 of the hashed part of the body as read then, or
// "withheld" for an image that came without its body). Unlike the baseline it
// moves on by itself: every run that read a block records it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "checks/baseline_file.h"
#include "checks/program_baseline.h"
#include "common/sha256.h"

namespace vondrik {

// What the last read of one block found.
struct ContentRecord {
    std::int64_t readAt = 0;  // milliseconds since 1970-01-01 UTC
    // The hash read; nothing when the image came without its body.
    std::optional<Sha256Digest> body;

    bool operator==(const ContentRecord&) const = default;
};

struct ContentState {
    std::string recorded;  // local time "YYYY-MM-DD hh:mm:ss", shown only
    std::optional<std::string> recordedFor;
    std::map<BlockKey, ContentRecord> blocks;

    bool operator==(const ContentState&) const = default;
};

// "Press3" gives "Press3.Content.State".
inline constexpr std::string_view kContentStateEnding = ".Content.State";

// "2027-01-04T16:30:00.250Z" for milliseconds since 1970 (UTC), and back
// (exactly that form; nothing for any other text or a date before 1970).
std::string UtcText(std::int64_t milliseconds);
std::optional<std::int64_t> UtcMilliseconds(std::string_view text);

// The file's text, CR LF line ends, the blocks in key order.
std::string FormatContentState(const ContentState& state);

// The state a file's text holds, or nothing and why in problem (never with
// the file's contents). LF or CR LF line ends; "#" lines and empty lines
// skipped; the format line first, "recorded" once, "recorded-for" at most
// once, each block once with exactly "read" and "body", then the end line
// with the number of blocks.
std::optional<ContentState> ParseContentState(std::string_view text, std::string& problem);

using ContentStateFile = ParsedKeptFile<ContentState>;

ContentStateFile ReadContentStateFile(const std::string& path);

}  // namespace vondrik
