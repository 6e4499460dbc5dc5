/*
 * Compares the blocks of a baseline with those of a run and puts the differences into channels, a
 * one-line message and a list of findings. CompareProgram comes first, and its result is handed to
 * the functions that build the output. Message and findings are both made from SectionsOf, so they
 * name the same blocks in the same order and differ in how they shorten a long list. Nothing here
 * reads a file or keeps state between calls; the results depend on the arguments alone.
 */
#include "checks/program_reading.h"

#include <utility>

#include "checks/baseline_file.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "plc/block_listing.h"

namespace vondrik {

namespace {

constexpr std::string_view kCountUnit = "Blocks";
// A 0/1 channel has the unit of the flag channels, which monitors know.
constexpr std::string_view kFlagUnit = "Set";
constexpr std::string_view kTimeUnit = "ms";
// The longest run --timeout allows, in milliseconds: no read takes longer.
constexpr long kLongestReadTime = 86400L * 1000;

// The error limit is 0, so a count of 0 passes and a count of 1 is already an error. highest
// states the channel's range and is not a limit.
ChannelLimits AboveZeroIsError(std::string message, std::string reason, long highest) {
    ChannelLimits limits;
    limits.maxError = 0;
    limits.message = std::move(message);
    limits.reason = std::move(reason);
    limits.highest = highest;
    return limits;
}

ChannelLimits RangeOnly(long highest) {
    ChannelLimits limits;
    limits.highest = highest;
    return limits;
}

CheckChannel NumberChannel(std::string name, std::string label, long value, std::string_view unit,
                           ChannelLimits limits) {
    return {std::move(name), std::move(label), std::to_string(value), std::string(unit), std::move(limits), {}};
}

std::string NameOf(const BlockKey& key) { return BlockName(key.type, key.number); }

// An empty refusal means that the controller gave the block's information. The error text is
// escaped because it ends up in a one-line message.
std::string RefusalState(const std::string& refusal) {
    return refusal.empty() ? "answered" : "refused (" + EscapedText(refusal) + ")";
}

void Compare(std::vector<FingerprintChange>& changes, std::string what, const std::string& before,
             const std::string& after) {
    if (before != after) changes.push_back({std::move(what), before, after});
}

// "checksum 1A2B -> 3C4D"; a change without a name stands for itself.
std::string ChangeText(const FingerprintChange& change) {
    // A refusal that came or went has no field name, so the text starts with the old state and no
    // stray space: "refused (...) -> answered".
    return (change.what.empty() ? "" : change.what + " ") + change.before + " -> " + change.after;
}

// "FC 12 (checksum 1A2B -> 3C4D, code date 2024/01/15 -> 2024/02/01)".
std::string ChangedBlockText(const BlockChange& change) {
    std::string text = NameOf(change.key) + " (";
    for (std::size_t i = 0; i < change.changes.size(); ++i) text += (i ? ", " : "") + ChangeText(change.changes[i]);
    return text + ")";
}

FindingBlock FindingBlockOf(const BlockKey& key) {
    // key.type is used directly as an index into the table of type names, so it must be one of the
    // listed types.
    return {NameOf(key), std::string(kListedTypeNames[key.type]), key.number, IsSystemType(key.type)};
}

// One kind of difference in the message: "added: DB 99, DB 100"; each item
// with its finding, whose line ("added: DB 99") is made from the same item.
struct Section {
    std::string_view label;
    std::vector<std::string> items;
    std::vector<Finding> findings;

    void Add(std::string item, Finding finding) {
        // The line is put together before item is moved into the list; the other way round it
        // would be built from a moved-from string.
        finding.text = std::string(label) + ": " + item;
        items.push_back(std::move(item));
        findings.push_back(std::move(finding));
    }
};

using BlockFindingMaker = Finding (*)(std::string, const FindingBlock&);

Section Named(std::string_view label, const std::vector<BlockKey>& keys, BlockFindingMaker make) {
    Section section{label, {}, {}};
    // The finding is made with an empty text, because Section::Add fills it in from the label and
    // the item.
    for (const BlockKey& key : keys) section.Add(NameOf(key), make({}, FindingBlockOf(key)));
    return section;
}

Section Changed(std::string_view label, const std::vector<BlockChange>& changes) {
    Section section{label, {}, {}};
    for (const BlockChange& change : changes) {
        std::vector<FindingChange> fields;
        // The fields are copied, since the comparison is const and is used again for the channels
        // and the message.
        for (const FingerprintChange& one : change.changes) fields.push_back({one.what, one.before, one.after});
        section.Add(ChangedBlockText(change), BlockChangedFinding({}, FindingBlockOf(change.key), std::move(fields)));
    }
    return section;
}

std::string MoreText(std::size_t left) { return "... and " + std::to_string(left) + " more"; }

// head, then each section with its label and items, as many items as fit
// in maxBytes with the "... and N more" that names the rest. separator
// comes before the first section, kindSeparator before each further one.
std::string SectionsText(std::string head, std::string_view separator, std::string_view kindSeparator,
                         const std::vector<Section>& sections, std::size_t maxBytes) {
    // All items are counted beforehand, as the room for "... and N more" must be known before an
    // item is accepted.
    std::size_t total = 0;
    for (const Section& section : sections) total += section.items.size();
    std::string text = std::move(head);
    std::size_t shown = 0;
    bool first = true;
    for (const Section& section : sections) {
        for (std::size_t i = 0; i < section.items.size(); ++i) {
            // The first item of a section brings the separator and the label, later ones a comma.
            // "changed" with FC 12 and "added" with DB 99 and DB 100 give the pieces "changed: FC
            // 12 (...)", "; added: DB 99" and ", DB 100" when separator is empty and kindSeparator
            // is "; ".
            const std::string piece =
                (i > 0 ? ", " : std::string(first ? separator : kindSeparator) + std::string(section.label) + ": ") +
                section.items[i];
            // The items that would still be unnamed after this one. With 5 items and 2 shown, left
            // is 2, and tail is 2 bytes for the comma and space plus 14 for "... and 2 more", 16
            // in all. Reserving this with each accepted item means that the closing words still
            // fit if the next item does not.
            const std::size_t left = total - shown - 1;
            const std::size_t tail = left == 0 ? 0 : 2 + MoreText(left).size();
            if (text.size() + piece.size() + tail > maxBytes) {
                // The rejected item counts among the rest, hence total - shown and not left. If no
                // item was shown, the closing words follow the separator that the first section
                // would have had.
                return text + (shown > 0 ? ", " : std::string(first ? separator : kindSeparator)) +
                       MoreText(total - shown);
            }
            text += piece;
            // Cleared once an item is in the text, not once a section is passed, so empty sections
            // in front do not use up the first separator.
            first = false;
            ++shown;
        }
    }
    return text;
}

// The differences by kind (none for a recorded baseline), then the refused
// blocks.
std::vector<Section> SectionsOf(const std::vector<ProgramBlock>& blocks, const ProgramComparison& comparison,
                                bool recorded) {
    std::vector<Section> sections;
    if (!recorded) {
        // This order is the order of the message and of the findings. User blocks come before
        // system blocks, so the system blocks are the first to fall away when the room runs out.
        // Kinds without blocks stay in the list as empty sections and add no text.
        sections = {
            Changed("changed", comparison.changed),
            Named("added", comparison.added, BlockAddedFinding),
            Named("removed", comparison.removed, BlockRemovedFinding),
            Changed("system blocks changed", comparison.systemChanged),
            Named("system blocks added", comparison.systemAdded, BlockAddedFinding),
            Named("system blocks removed", comparison.systemRemoved, BlockRemovedFinding),
        };
    }
    // Added for a recorded baseline too: a refusal is a fact about this run and needs no
    // comparison.
    Section refused{"refused", {}, {}};
    for (const ProgramBlock& block : blocks) {
        if (block.refusal.empty()) continue;
        // Escaped once and used for both the item and the finding, so the two show the same error
        // text.
        const std::string error = EscapedText(block.refusal);
        refused.Add(NameOf(block.key) + " (" + error + ")", BlockRefusedFinding({}, FindingBlockOf(block.key), error));
    }
    sections.push_back(std::move(refused));
    return sections;
}

}  // namespace

std::vector<FingerprintChange> ProgramBlockChanges(const ProgramBlock& before, const ProgramBlock& after) {
    std::vector<FingerprintChange> changes;
    // Two different error texts count as a change as well. The information's fields are left out
    // then, because at least one side has none to compare.
    if (before.refusal != after.refusal) {
        changes.push_back({"", RefusalState(before.refusal), RefusalState(after.refusal)});
    } else if (before.refusal.empty() && !IsSystemType(before.key.type)) {
        // Both sides have the same refusal here, so testing before is enough to know that both
        // were answered. Blocks refused alike and system blocks skip these fields and are compared
        // by their list entry below.
        changes = FingerprintChanges(before.fingerprint, after.fingerprint);
        Compare(changes, "flags", HexNumber(static_cast<std::uint32_t>(before.flags), 2),
                HexNumber(static_cast<std::uint32_t>(after.flags), 2));
        Compare(changes, "security", std::to_string(before.security), std::to_string(after.security));
    }
    // These two come from the block list and not from the block's information, so they are
    // compared even when the information was refused.
    Compare(changes, "list flags", HexNumber(before.listFlags, 2), HexNumber(after.listFlags, 2));
    Compare(changes, "language", std::to_string(before.language), std::to_string(after.language));
    return changes;
}

// Walks both lists at once, which works only if both are sorted by key without duplicates;
// otherwise a block found in both could be reported as removed and added. With FC 1, FC 3 before
// and FC 1, FC 2 now, FC 1 is compared, FC 2 is smaller than FC 3 and so added, and FC 3 is left
// over and so removed.
ProgramComparison CompareProgram(const std::vector<ProgramBlock>& baseline, const std::vector<ProgramBlock>& now) {
    ProgramComparison comparison;
    std::size_t b = 0;
    std::size_t n = 0;
    while (b < baseline.size() || n < now.size()) {
        // The test for an exhausted list stands first, so that no element past its end is read.
        // The loop condition guarantees that the other list still has one. If neither flag is set,
        // the keys are equal.
        const bool onlyBefore = n == now.size() || (b < baseline.size() && baseline[b].key < now[n].key);
        const bool onlyNow = b == baseline.size() || (n < now.size() && now[n].key < baseline[b].key);
        const BlockKey key = onlyBefore ? baseline[b].key : now[n].key;
        const bool system = IsSystemType(key.type);
        if (onlyBefore) {
            (system ? comparison.systemRemoved : comparison.removed).push_back(key);
            ++b;
        } else if (onlyNow) {
            (system ? comparison.systemAdded : comparison.added).push_back(key);
            ++n;
        } else {
            std::vector<FingerprintChange> changes = ProgramBlockChanges(baseline[b], now[n]);
            // A block without changes leaves no entry, so the size of the list is the number of
            // changed blocks that the channels show.
            if (!changes.empty()) (system ? comparison.systemChanged : comparison.changed).push_back({key, changes});
            ++b;
            ++n;
        }
    }
    return comparison;
}

long UserBlockCount(const std::vector<ProgramBlock>& blocks) {
    long count = 0;
    for (const ProgramBlock& block : blocks) count += IsSystemType(block.key.type) ? 0 : 1;
    return count;
}

std::vector<CheckChannel> ProgramChannels(const std::vector<ProgramBlock>& blocks, const ProgramComparison& comparison,
                                          long readTimeMs) {
    long knowHow = 0;
    for (const ProgramBlock& block : blocks) {
        // A refused block is not counted, since the controller gave no protection level for it.
        // System blocks are left out as they are in the block count.
        if (!IsSystemType(block.key.type) && block.refusal.empty() && block.security == kKnowHowProtection) ++knowHow;
    }
    const auto count = [](const auto& list) { return static_cast<long>(list.size()); };
    // The change counts are those of user blocks. All differences in system blocks together make
    // one channel of 0 or 1, however many there are.
    return {
        NumberChannel("Blocks", "blocks", UserBlockCount(blocks), kCountUnit, RangeOnly(kMostUserBlocks)),
        NumberChannel("Blocks Changed", "blocks_changed", count(comparison.changed), kCountUnit,
                      AboveZeroIsError("Blocks changed since baseline", "blocks changed", kMostUserBlocks)),
        NumberChannel("Blocks Added", "blocks_added", count(comparison.added), kCountUnit,
                      AboveZeroIsError("Blocks added since baseline", "blocks added", kMostUserBlocks)),
        NumberChannel("Blocks Removed", "blocks_removed", count(comparison.removed), kCountUnit,
                      AboveZeroIsError("Blocks removed since baseline", "blocks removed", kMostUserBlocks)),
        NumberChannel("System Blocks Changed", "system_blocks_changed", comparison.SystemChanged() ? 1 : 0, kFlagUnit,
                      AboveZeroIsError("System blocks changed since baseline", "system blocks changed", 1)),
        NumberChannel("Know-How Protected Blocks", "know_how_protected_blocks", knowHow, kCountUnit,
                      RangeOnly(kMostUserBlocks)),
        NumberChannel("Read Time", "read_time", readTimeMs, kTimeUnit, RangeOnly(kLongestReadTime)),
    };
}

std::string ProgramMessage(std::string_view description, const std::vector<ProgramBlock>& blocks,
                           const ProgramComparison& comparison, bool recorded, std::string_view kindSeparator) {
    std::string head = "(SPS) " + std::string(description) + " - ";
    std::string_view separator = "";
    // Differences follow the " - " of the head directly, so they need no separator. After "no
    // changes, 12 blocks" a section can still come, because refused blocks do not make the
    // comparison non-empty; it is set off by kindSeparator: "no changes, 12 blocks; refused: FC 12
    // (...)".
    if (recorded || comparison.Empty()) {
        head += std::string(recorded ? "baseline recorded, " : "no changes, ") +
                std::to_string(UserBlockCount(blocks)) + " blocks";
        separator = kindSeparator;
    }
    // A description too long for the room left is cut as any text is.
    return CutText(SectionsText(std::move(head), separator, kindSeparator, SectionsOf(blocks, comparison, recorded),
                                kMaxProgramMessageLength),
                   kMaxProgramMessageLength, "...");
}

std::vector<Finding> ProgramFindings(const std::vector<ProgramBlock>& blocks, const ProgramComparison& comparison,
                                     bool recorded) {
    std::vector<Finding> findings;
    std::size_t total = 0;
    for (Section& section : SectionsOf(blocks, comparison, recorded)) {
        for (Finding& finding : section.findings) {
            // Counts on past the limit so that the last line can give the rest. With 53 findings,
            // 50 are kept and a 51st entry says "... and 3 more".
            ++total;
            if (findings.size() < kMostFindingLines) findings.push_back(std::move(finding));
        }
    }
    if (total > findings.size()) {
        const std::size_t left = total - findings.size();
        findings.push_back(MoreFindingsFinding(MoreText(left), static_cast<std::int64_t>(left)));
    }
    return findings;
}

}  // namespace vondrik
