/*
 * Builds findings, each a kind, a finished line of text and named fields, and reads them back by
 * key or as a list of texts. Findings that carry a full block description go through BlockFinding,
 * which puts the shared block fields ahead of those of its kind; the others call Made directly.
 * The text is taken as given, so a caller must form it from the same values it passes for the
 * fields.
 */
#include "checks/finding.h"

namespace vondrik {

namespace {

// The fields every finding about one block begins with.
std::vector<FindingField> BlockFields(const FindingBlock& block) {
    return {
        {"block", block.name}, {"block_type", block.type}, {"block_number", block.number}, {"system", block.system}};
}

// The kind and the field keys are views and own no characters: they must point at storage that
// outlives the finding, as the literals and constants used here do. Text and values are owned by
// the finding.
Finding Made(std::string_view kind, std::string text, std::vector<FindingField> fields) {
    return {kind, std::move(text), std::move(fields)};
}

// Appends more after the four block fields, which keeps the order fixed for each kind: a rename
// from Pumps to Valves gives block, block_type, block_number, system, from, to.
Finding BlockFinding(std::string_view kind, std::string text, const FindingBlock& block,
                     std::vector<FindingField> more = {}) {
    std::vector<FindingField> fields = BlockFields(block);
    for (FindingField& field : more) fields.push_back(std::move(field));
    return Made(kind, std::move(text), std::move(fields));
}

}  // namespace

// The result refers into finding, or to the static empty value when no key matches, so it must not
// be used after the finding is gone. A field present with a null value looks the same as a missing
// one.
const FindingValue& FieldOf(const Finding& finding, std::string_view key) {
    static const FindingValue none;
    for (const FindingField& field : finding.fields) {
        if (field.key == key) return field.value;
    }
    return none;
}

std::vector<std::string> FindingTexts(const std::vector<Finding>& findings) {
    std::vector<std::string> texts;
    texts.reserve(findings.size());
    for (const Finding& finding : findings) texts.push_back(finding.text);
    return texts;
}

Finding PostureChangedFinding(std::string text, const FindingChange& change) {
    return Made(finding_kind::kPostureChanged, std::move(text),
                {{"what", change.what}, {"from", change.from}, {"to", change.to}});
}

Finding BlockChangedFinding(std::string text, const FindingBlock& block, std::vector<FindingChange> changes) {
    return BlockFinding(finding_kind::kBlockChanged, std::move(text), block, {{"changes", std::move(changes)}});
}

Finding BlockAddedFinding(std::string text, const FindingBlock& block) {
    return BlockFinding(finding_kind::kBlockAdded, std::move(text), block);
}

Finding BlockRemovedFinding(std::string text, const FindingBlock& block) {
    return BlockFinding(finding_kind::kBlockRemoved, std::move(text), block);
}

Finding BlockRenamedFinding(std::string text, const FindingBlock& block, std::string from, std::string to) {
    return BlockFinding(finding_kind::kBlockRenamed, std::move(text), block,
                        {{"from", std::move(from)}, {"to", std::move(to)}});
}

Finding BlockRefusedFinding(std::string text, const FindingBlock& block, std::string error) {
    return BlockFinding(finding_kind::kBlockRefused, std::move(text), block, {{"error", std::move(error)}});
}

Finding ContentChangedFinding(std::string text, const FindingBlock& block, std::string bodyHashFrom,
                              std::string bodyHashTo, bool headerChanged) {
    return BlockFinding(finding_kind::kContentChanged, std::move(text), block,
                        {{"body_hash_from", std::move(bodyHashFrom)},
                         {"body_hash_to", std::move(bodyHashTo)},
                         {"header_changed", headerChanged}});
}

Finding ContentNotReadableFinding(std::string text, std::vector<std::string> blocks) {
    return Made(finding_kind::kContentNotReadable, std::move(text), {{"blocks", std::move(blocks)}});
}

Finding ContentNotComparedFinding(std::string text, const FindingBlock* block, std::string reason) {
    // Here block is the name alone, without type, number or system. With a null pointer the key
    // stays and its value is null, so the set of fields does not vary.
    return Made(finding_kind::kContentNotCompared, std::move(text),
                {{"block", block ? FindingValue(block->name) : FindingValue()}, {"reason", std::move(reason)}});
}

Finding ContentReadingStoppedFinding(std::string text, std::string reason) {
    return Made(finding_kind::kContentReadingStopped, std::move(text), {{"reason", std::move(reason)}});
}

Finding ContentNotVerifiedFinding(std::string text, std::int64_t count) {
    return Made(finding_kind::kContentNotVerified, std::move(text), {{"count", count}});
}

Finding NewEventFinding(std::string text, const EventFacts& event) {
    // An entry without a valid time keeps its time field, as a null.
    return Made(finding_kind::kNewEvent, std::move(text),
                {{"time", event.time ? FindingValue(*event.time) : FindingValue()},
                 {"event_code", event.eventCode},
                 {"meaning", event.meaning},
                 {"error", event.error},
                 {"incoming", event.incoming}});
}

Finding MoreFindingsFinding(std::string text, std::int64_t count) {
    return Made(finding_kind::kMoreFindings, std::move(text), {{"count", count}});
}

}  // namespace vondrik
