// A finding as the checks hand it up: the line the plugin output's long
// output shows (a change, a new event, a changed block), and the same as
// data for the dialects that carry data (the JSON document): its kind and
// named fields. Both are made in one place, from the same values, so that
// the line and the data never disagree. Kinds and field names are lower
// snake case and never change meaning: collectors select them by name
// (docs/output.md lists them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vondrik {

// One difference, old -> new: "checksum", "1A2B", "3C4D".
struct FindingChange {
    std::string what;
    std::string from;
    std::string to;

    bool operator==(const FindingChange&) const = default;
};

// A field's value: none (std::monostate, a JSON null), a text, a number, a
// yes/no, a list of differences or a list of texts.
using FindingValue =
    std::variant<std::monostate, std::string, std::int64_t, bool, std::vector<FindingChange>, std::vector<std::string>>;

struct FindingField {
    std::string_view key;
    FindingValue value;

    bool operator==(const FindingField&) const = default;
};

struct Finding {
    // "posture_changed", "block_changed", "new_event", ...
    std::string_view kind;
    // The line of long output.
    std::string text;
    // In a fixed order for each kind.
    std::vector<FindingField> fields;

    bool operator==(const Finding&) const = default;
};

// The kinds of finding, one name each.
namespace finding_kind {
inline constexpr std::string_view kPostureChanged = "posture_changed";
inline constexpr std::string_view kBlockChanged = "block_changed";
inline constexpr std::string_view kBlockAdded = "block_added";
inline constexpr std::string_view kBlockRemoved = "block_removed";
inline constexpr std::string_view kBlockRenamed = "block_renamed";
inline constexpr std::string_view kBlockRefused = "block_refused";
inline constexpr std::string_view kContentChanged = "content_changed";
inline constexpr std::string_view kContentNotReadable = "content_not_readable";
inline constexpr std::string_view kContentNotCompared = "content_not_compared";
inline constexpr std::string_view kContentReadingStopped = "content_reading_stopped";
inline constexpr std::string_view kContentNotVerified = "content_not_verified";
inline constexpr std::string_view kNewEvent = "new_event";
inline constexpr std::string_view kMoreFindings = "more_findings";
}  // namespace finding_kind

// The value of the field key of finding; nothing (a monostate) when it has none.
const FindingValue& FieldOf(const Finding& finding, std::string_view key);

// The texts of the findings, in order: the plugin output's long output.
std::vector<std::string> FindingTexts(const std::vector<Finding>& findings);

// A block as a finding names it: "FC 12", its type and number, and whether
// it is the firmware's (an SFC or SFB).
struct FindingBlock {
    std::string name;
    std::string type;
    std::int64_t number = 0;
    bool system = false;
};

// "program checksum 8401D6B2 -> 8401D6C3": what changed in the controller's
// posture since the baseline.
Finding PostureChangedFinding(std::string text, const FindingChange& change);
// "changed: FC 12 (checksum 1A2B -> 3C4D)", "added: DB 99", "removed: FB 3".
Finding BlockChangedFinding(std::string text, const FindingBlock& block, std::vector<FindingChange> changes);
Finding BlockAddedFinding(std::string text, const FindingBlock& block);
Finding BlockRemovedFinding(std::string text, const FindingBlock& block);
// "renamed: FC 2 (Pumps) -> Valves": a block listed under another name.
Finding BlockRenamedFinding(std::string text, const FindingBlock& block, std::string from, std::string to);
// "refused: FC 13 (error 0xD209)": the controller refused the block's information.
Finding BlockRefusedFinding(std::string text, const FindingBlock& block, std::string error);
// "content changed: FC 12 (body hash 1a2b3c4d -> 5e6f7a8b, header unchanged)".
Finding ContentChangedFinding(std::string text, const FindingBlock& block, std::string bodyHashFrom,
                              std::string bodyHashTo, bool headerChanged);
// "content not readable: FC 12, FC 13": images that came without their body.
Finding ContentNotReadableFinding(std::string text, std::vector<std::string> blocks);
// "content not compared: ..." for one block (block given) or for all (none),
// and why.
Finding ContentNotComparedFinding(std::string text, const FindingBlock* block, std::string reason);
Finding ContentReadingStoppedFinding(std::string text, std::string reason);
// "content not verified: 2 blocks without an accepted hash ...".
Finding ContentNotVerifiedFinding(std::string text, std::int64_t count);

// A new entry of the diagnostic buffer: its time as the line shows it (none
// when the controller's time stamp is no valid date and time), the event as
// the controller's tools write it ("16#4302"), what it means, whether it
// reports an error, and whether the event is coming (false: going).
struct EventFacts {
    std::optional<std::string> time;
    std::string eventCode;
    std::string meaning;
    bool error = false;
    bool incoming = true;
};
Finding NewEventFinding(std::string text, const EventFacts& event);

// "... and 12 more": findings left out of a long list.
Finding MoreFindingsFinding(std::string text, std::int64_t count);

}  // namespace vondrik
