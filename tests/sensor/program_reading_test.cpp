// A program watch's measurement: the blocks of a listing and its reads, the
// comparison with a baseline, the seven channels and the message with its
// cut.
#include "checks/program_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/program_check.h"
#include "plc/s7/block_info.h"
#include "plc/s7/s7_client_api.h"
#include "plc/s7/s7_failure.h"

namespace vondrik {
namespace {

// The values also index the lists of a ProgramListing. SFC and SFB come last, which is what lets
// the helper below tell system blocks by type >= kSfc.
constexpr std::uint8_t kOb = 0, kFb = 1, kFc = 2, kDb = 3, kSdb = 4, kSfc = 5, kSfb = 6;

// System blocks get list fields only, since no block information is read for them; the checksum
// argument has no effect there. For the other types the default checksum 0x1000 makes two calls
// with the same key give equal blocks.
ProgramBlock Block(std::uint8_t type, std::uint16_t number, std::uint32_t checksum = 0x1000) {
    ProgramBlock block;
    block.key = {type, number};
    block.listFlags = type >= kSfc ? 0x42 : 0x22;
    block.language = 1;
    if (type < kSfc) {
        block.flags = 0x01;
        block.fingerprint.checksum = checksum;
        block.fingerprint.codeDate = "2024/01/15";
        block.fingerprint.interfaceDate = "2024/01/15";
        block.fingerprint.version = "1.0";
    }
    return block;
}

// Starts from an answered block so that the key and list fields match its counterpart in
// Program(). A comparison of the two then differs in nothing but the refusal.
ProgramBlock Refused(std::uint8_t type, std::uint16_t number, std::string refusal = "error 0xD209") {
    ProgramBlock block = Block(type, number);
    block.flags = 0;
    block.fingerprint = {};
    block.refusal = std::move(refusal);
    return block;
}

// Five user blocks and two system blocks, in order of type and number. Messages count just the
// user blocks, so they say "5 blocks", and several tests below insert or erase by position and
// rely on this order.
std::vector<ProgramBlock> Program() {
    return {Block(kOb, 1),  Block(kFb, 3),  Block(kFc, 12, 0x1A2B), Block(kDb, 1),
            Block(kSdb, 0), Block(kSfc, 0), Block(kSfb, 0)};
}

// Each call edits a fresh copy of Program(), so the cases of a table cannot influence one another.
template <typename Edit>
std::vector<ProgramBlock> Edited(Edit edit) {
    std::vector<ProgramBlock> blocks = Program();
    edit(blocks);
    return blocks;
}

// The reference points into the caller's vector and is valid only until that vector is changed in
// size. A key that is not there throws, so a mistyped case fails loudly instead of editing
// nothing.
ProgramBlock& Find(std::vector<ProgramBlock>& blocks, std::uint8_t type, std::uint16_t number) {
    for (ProgramBlock& block : blocks) {
        if (block.key == BlockKey{type, number}) return block;
    }
    throw std::logic_error("no such block");
}

TEST(ProgramComparisonTest, EachKindOfDifference) {
    using Blocks = std::vector<ProgramBlock>;
    // The baseline is Program() in each case and only the current state varies. User and system
    // differences go to separate lists, and a case that expects entries in one list also proves
    // that the other five stay empty.
    const struct {
        const char* what;
        Blocks now;
        std::vector<BlockChange> changed;
        std::vector<BlockKey> added, removed;
        std::vector<BlockChange> systemChanged;
        std::vector<BlockKey> systemAdded, systemRemoved;
    } cases[] = {
        {"unchanged", Program(), {}, {}, {}, {}, {}, {}},
        {"checksum and code date",
         Edited([](Blocks& b) {
             // Changes are reported as texts, before and after: 0x1A2B to 0x3C4D becomes "1A2B"
             // and "3C4D". All differences of one block are gathered under one entry, here two of
             // them.
             Find(b, kFc, 12).fingerprint.checksum = 0x3C4D;
             Find(b, kFc, 12).fingerprint.codeDate = "2024/02/01";
         }),
         {{{kFc, 12}, {{"checksum", "1A2B", "3C4D"}, {"code date", "2024/01/15", "2024/02/01"}}}},
         {},
         {},
         {},
         {},
         {}},
        {"flags, security, list flags, language",
         Edited([](Blocks& b) {
             // The expected order is flags, security, list flags, language. Flags are shown with
             // two hex digits, so 0x09 becomes "09".
             Find(b, kDb, 1).flags = 0x09;
             Find(b, kDb, 1).security = 3;
             Find(b, kDb, 1).listFlags = 0x62;
             Find(b, kDb, 1).language = 5;
         }),
         {{{kDb, 1},
           {{"flags", "01", "09"}, {"security", "0", "3"}, {"list flags", "22", "62"}, {"language", "1", "5"}}}},
         {},
         {},
         {},
         {},
         {}},
        {"added and removed",
         Edited([](Blocks& b) {
             // After the erase, position 3 holds SDB 0, so DB 99 lands between DB 1 and SDB 0 and
             // the list stays in key order.
             b.erase(b.begin() + 1);                   // FB 3
             b.insert(b.begin() + 3, Block(kDb, 99));  // after DB 1
         }),
         {},
         {{kDb, 99}},
         {{kFb, 3}},
         {},
         {},
         {}},
        {"answered, then refused",
         Edited([](Blocks& b) { Find(b, kFb, 3) = Refused(kFb, 3); }),
         {{{kFb, 3}, {{"", "answered", "refused (error 0xD209)"}}}},
         {},
         {},
         {},
         {},
         {}},
        {"system blocks",
         Edited([](Blocks& b) {
             // A system block has only its list fields to compare. Once SFB 0 is gone, SFC 130 at
             // the end still follows SFC 0 in key order.
             Find(b, kSfc, 0).language = 2;
             b.pop_back();  // SFB 0
             b.push_back(Block(kSfc, 130));
         }),
         {},
         {},
         {},
         {{{kSfc, 0}, {{"language", "1", "2"}}}},
         {{kSfc, 130}},
         {{kSfb, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The baseline comes first and the current blocks second; swapped, added and removed would
        // trade places, and so would the before and after texts.
        const ProgramComparison comparison = CompareProgram(Program(), c.now);
        EXPECT_EQ(comparison.changed, c.changed);
        EXPECT_EQ(comparison.added, c.added);
        EXPECT_EQ(comparison.removed, c.removed);
        EXPECT_EQ(comparison.systemChanged, c.systemChanged);
        EXPECT_EQ(comparison.systemAdded, c.systemAdded);
        EXPECT_EQ(comparison.systemRemoved, c.systemRemoved);
        // Empty() has to look at all six lists: the system blocks case differs in the last three
        // alone and must not count as empty. Making a std::string compares the characters and not
        // the pointers.
        EXPECT_EQ(comparison.Empty(), std::string(c.what) == "unchanged");
    }
}

// The refusal is the refused block's fingerprint: the same one again is no
// change, another one or an answer is.
TEST(ProgramComparisonTest, RefusalIsTheFingerprint) {
    const std::vector<ProgramBlock> refused = {Refused(kFc, 12)};
    EXPECT_TRUE(CompareProgram(refused, refused).Empty());
    // The new refusal text alone makes the change; key and list fields are equal on both sides.
    const ProgramComparison otherCode = CompareProgram(refused, {Refused(kFc, 12, "error 0xD241")});
    ASSERT_EQ(otherCode.changed.size(), 1u);
    // The change has an empty name because it concerns the state of the block and not one field.
    // Message texts then show it as "before -> after" with no field name in front.
    EXPECT_EQ(otherCode.changed[0].changes,
              (std::vector<FingerprintChange>{{"", "refused (error 0xD209)", "refused (error 0xD241)"}}));
    // The way back, from refused to answered, is one change as well. The fingerprint fields that
    // appear with the answer are not listed one by one.
    const ProgramComparison answered = CompareProgram(refused, {Block(kFc, 12)});
    ASSERT_EQ(answered.changed.size(), 1u);
    EXPECT_EQ(answered.changed[0].changes,
              (std::vector<FingerprintChange>{{"", "refused (error 0xD209)", "answered"}}));
}

TEST(ProgramChannelsTest, NamesLabelsUnitsLimitsAndValues) {
    std::vector<ProgramBlock> blocks = Program();
    Find(blocks, kFb, 3).security = kKnowHowProtection;
    // The refused block still counts, so the Blocks channel shows 6: five from Program() and this
    // one.
    blocks.push_back(Refused(kDb, 7));  // (out of order: only counted)
    ProgramComparison comparison;
    // The lists of field changes are empty on purpose: the channels use how many blocks a list
    // holds, not what changed in them. The comparison is made by hand and need not fit the blocks.
    comparison.changed = {{{kFc, 12}, {}}, {{kDb, 1}, {}}};
    comparison.added = {{kDb, 7}};
    comparison.systemRemoved = {{kSfb, 0}};
    const std::vector<CheckChannel> channels = ProgramChannels(blocks, comparison, 1234);
    // The change channels have an upper error limit of 0, so a single change is enough to raise an
    // error, while the channels without a limit only inform. The system channel ranges from 0 to 1
    // and tells whether there is a difference, not how many; here one removed block sets it.
    // 327680 is 5 x 65536, and 86400000 ms are 24 hours.
    const struct {
        const char* name;
        const char* label;
        const char* value;
        const char* unit;
        std::optional<long> maxError;
        const char* message;
        const char* reason;
        long highest;
    } expected[] = {
        {"Blocks", "blocks", "6", "Blocks", std::nullopt, "", "", 327680},
        {"Blocks Changed", "blocks_changed", "2", "Blocks", 0, "Blocks changed since baseline", "blocks changed",
         327680},
        {"Blocks Added", "blocks_added", "1", "Blocks", 0, "Blocks added since baseline", "blocks added", 327680},
        {"Blocks Removed", "blocks_removed", "0", "Blocks", 0, "Blocks removed since baseline", "blocks removed",
         327680},
        {"System Blocks Changed", "system_blocks_changed", "1", "Set", 0, "System blocks changed since baseline",
         "system blocks changed", 1},
        {"Know-How Protected Blocks", "know_how_protected_blocks", "1", "Blocks", std::nullopt, "", "", 327680},
        {"Read Time", "read_time", "1234", "ms", std::nullopt, "", "", 86400000},
    };
    // The loop indexes both lists with the same i, so a different length has to end the test here.
    ASSERT_EQ(channels.size(), std::size(expected));
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(channels[i].name, expected[i].name);
        EXPECT_EQ(channels[i].label, expected[i].label);
        EXPECT_EQ(channels[i].value, expected[i].value);
        EXPECT_EQ(channels[i].unit, expected[i].unit);
        // The limits are optional and dereferenced in the lines below, so their absence must stop
        // the test first.
        ASSERT_TRUE(channels[i].limits);
        EXPECT_FALSE(channels[i].limits->minError);
        EXPECT_EQ(channels[i].limits->maxError, expected[i].maxError);
        EXPECT_EQ(channels[i].limits->message, expected[i].message);
        EXPECT_EQ(channels[i].limits->reason, expected[i].reason);
        EXPECT_EQ(channels[i].limits->lowest, 0);
        EXPECT_EQ(channels[i].limits->highest, expected[i].highest);
    }
}

TEST(ProgramMessageTest, RecordedUnchangedChangedAndRefused) {
    std::vector<ProgramBlock> withRefused = Program();
    // Position 3 comes right after FC 12, which puts FC 13 where a sorted list has it and raises
    // the user blocks to 6.
    withRefused.insert(withRefused.begin() + 3, Refused(kFc, 13));
    // Has an entry in each of the six lists, so that the full message shows their fixed order. FB
    // 3 is named as removed although Program() still holds it: the kinds come from the comparison,
    // and the blocks give just the count and the refusals.
    ProgramComparison changes;
    changes.changed = {{{kFc, 12}, {{"checksum", "1A2B", "3C4D"}, {"code date", "2024/01/15", "2024/02/01"}}},
                       {{kFc, 13}, {{"", "answered", "refused (error 0xD209)"}}}};
    changes.added = {{kDb, 99}};
    changes.removed = {{kFb, 3}};
    changes.systemAdded = {{kSfc, 130}};
    changes.systemRemoved = {{kSfb, 104}};
    changes.systemChanged = {{{kSfc, 0}, {{"language", "1", "2"}}}};
    // The first case passes a comparison full of changes together with recorded = true: a newly
    // recorded baseline reports none of them. Refusals are appended in all forms of the message,
    // since they describe the current state and not a difference.
    const struct {
        const char* what;
        std::vector<ProgramBlock> blocks;
        ProgramComparison comparison;
        bool recorded;
        std::string message;
    } cases[] = {
        {"recorded", Program(), changes, true, "(SPS) Press 3 - baseline recorded, 5 blocks"},
        {"unchanged", Program(), {}, false, "(SPS) Press 3 - no changes, 5 blocks"},
        {"recorded with a refusal",
         withRefused,
         {},
         true,
         "(SPS) Press 3 - baseline recorded, 6 blocks; refused: FC 13 (error 0xD209)"},
        {"unchanged with a refusal",
         withRefused,
         {},
         false,
         "(SPS) Press 3 - no changes, 6 blocks; refused: FC 13 (error 0xD209)"},
        {"every kind", withRefused, changes, false,
         "(SPS) Press 3 - changed: FC 12 (checksum 1A2B -> 3C4D, code date 2024/01/15 -> 2024/02/01), FC 13 "
         "(answered -> refused (error 0xD209)); added: DB 99; removed: FB 3; system blocks changed: SFC 0 "
         "(language 1 -> 2); system blocks added: SFC 130; system blocks removed: SFB 104; refused: FC 13 (error "
         "0xD209)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgramMessage("Press 3", c.blocks, c.comparison, c.recorded), c.message);
        // The plugin line's form: the same with " - " between the kinds,
        // since Nagios Core shows a ";" as ":". No other "; " is in them.
        std::string plugin = c.message;
        // The replacement has three bytes where "; " had two, so the search goes on at + 3, right
        // behind the inserted text.
        for (std::size_t at = plugin.find("; "); at != std::string::npos; at = plugin.find("; ", at + 3))
            plugin.replace(at, 2, " - ");
        EXPECT_EQ(ProgramMessage("Press 3", c.blocks, c.comparison, c.recorded, kPluginKindSeparator), plugin);
    }
}

// Too many changes for one line: as many blocks as fit in 2000 bytes, then
// how many more; the count covers every kind.
TEST(ProgramMessageTest, CutAtTwoThousandBytesNamesHowManyMore) {
    ProgramComparison comparison;
    // 300 changed and 300 added blocks, with the removed one below, make the 601 entries that the
    // count at the end of the message has to account for.
    for (std::uint16_t number = 1; number <= 300; ++number) {
        comparison.changed.push_back({{kFc, number}, {{"checksum", "1A2B", "3C4D"}}});
        comparison.added.push_back({kDb, number});
    }
    comparison.removed = {{kFb, 3}};
    const std::string message = ProgramMessage("Press 3", Program(), comparison, false);
    EXPECT_LE(message.size(), kMaxProgramMessageLength);
    // The message must also use the room it has. An item such as "FC 50 (checksum 1A2B -> 3C4D)"
    // takes 29 bytes, 31 with its separator, so a gap of 40 or more would mean that it stopped too
    // early.
    EXPECT_GT(message.size(), kMaxProgramMessageLength - 40);
    const std::string head = "(SPS) Press 3 - changed: FC 1 (checksum 1A2B -> 3C4D), FC 2 (checksum 1A2B -> 3C4D), ";
    EXPECT_EQ(message.substr(0, head.size()), head);
    // Each shown item is "FC N (checksum 1A2B -> 3C4D)"; the rest are counted.
    std::size_t shown = 0;
    // Only changed blocks carry a checksum text, and the cut falls within that first kind, so this
    // counts all entries shown.
    for (std::size_t at = message.find("(checksum"); at != std::string::npos; at = message.find("(checksum", at + 1)) {
        ++shown;
    }
    // For example, 60 shown entries would have to end in "... and 541 more".
    const std::string tail = ", ... and " + std::to_string(601 - shown) + " more";
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);

    // Cut in the second kind: the rest of it and the third are counted.
    ProgramComparison fewChanged;
    // One changed, 300 added and one removed block make 302 entries. FC 1 is sure to be shown,
    // which leaves 301 to split between the shown additions and the count.
    fewChanged.changed = {{{kFc, 1}, {{"checksum", "1A2B", "3C4D"}}}};
    fewChanged.added = comparison.added;
    fewChanged.removed = {{kFb, 3}};
    const std::string second = ProgramMessage("Press 3", Program(), fewChanged, false);
    EXPECT_LE(second.size(), kMaxProgramMessageLength);
    EXPECT_NE(second.find("(SPS) Press 3 - changed: FC 1 (checksum 1A2B -> 3C4D); added: DB 1, DB 2, "),
              std::string::npos);
    // Counts the capital D of each "DB" and takes off one for the D in "3C4D". Another capital D
    // in the description or the fixed words would upset this count.
    const std::size_t addedShown = static_cast<std::size_t>(std::count(second.begin(), second.end(), 'D') - 1);
    EXPECT_TRUE(second.ends_with(", ... and " + std::to_string(301 - addedShown) + " more")) << second;
    // The plugin line's wider separator still keeps to the 2000 bytes.
    const std::string plugin = ProgramMessage("Press 3", Program(), fewChanged, false, kPluginKindSeparator);
    EXPECT_LE(plugin.size(), kMaxProgramMessageLength);
    // The wider separator replaces the semicolon between the kinds; the comma between the blocks
    // of one kind stays.
    EXPECT_TRUE(plugin.starts_with("(SPS) Press 3 - changed: FC 1 (checksum 1A2B -> 3C4D) - added: DB 1, DB 2, "));
    EXPECT_TRUE(plugin.ends_with(" more")) << plugin;

    // A description that leaves no room: cut like any text.
    const std::string longDescription(3000, 'x');
    // With not even one entry fitting, there is no "and N more" to give: the text is cut to
    // exactly the maximum, its last three bytes being the dots.
    const std::string cut = ProgramMessage(longDescription, Program(), comparison, false);
    EXPECT_EQ(cut.size(), kMaxProgramMessageLength);
    EXPECT_TRUE(cut.ends_with("xxx...")) << cut.substr(cut.size() - 20);
}

// The plugin output's long output: a line per block, at most 50 of them.
TEST(ProgramMessageTest, FindingsOneLinePerBlock) {
    std::vector<ProgramBlock> blocks = Program();
    // Added behind the system blocks, out of key order, which does not matter here: refusals are
    // listed after all differences anyway.
    blocks.push_back(Refused(kDb, 7));
    ProgramComparison comparison;
    comparison.changed = {{{kFc, 12}, {{"checksum", "1A2B", "3C4D"}}}};
    comparison.removed = {{kFb, 3}};
    comparison.systemAdded = {{kSfc, 130}};
    const std::vector<Finding> findings = ProgramFindings(blocks, comparison, false);
    EXPECT_EQ(FindingTexts(findings),
              (std::vector<std::string>{"changed: FC 12 (checksum 1A2B -> 3C4D)", "removed: FB 3",
                                        "system blocks added: SFC 130", "refused: DB 7 (error 0xD209)"}));
    // The same as data, made from the same values.
    ASSERT_EQ(findings.size(), 4u);
    // The block is given as name, type, number and whether it is a system block, so users of the
    // data need not take the text apart. Text and data are checked together because they have to
    // agree.
    EXPECT_EQ(findings[0], BlockChangedFinding("changed: FC 12 (checksum 1A2B -> 3C4D)", {"FC 12", "FC", 12, false},
                                               {{"checksum", "1A2B", "3C4D"}}));
    EXPECT_EQ(findings[1], BlockRemovedFinding("removed: FB 3", {"FB 3", "FB", 3, false}));
    // The same kind of finding serves user and system blocks; the text and the last flag, true
    // here, tell them apart.
    EXPECT_EQ(findings[2], BlockAddedFinding("system blocks added: SFC 130", {"SFC 130", "SFC", 130, true}));
    EXPECT_EQ(findings[3],
              BlockRefusedFinding("refused: DB 7 (error 0xD209)", {"DB 7", "DB", 7, false}, "error 0xD209"));
    // With recorded = true the differences are dropped and the refusal alone remains, as in the
    // message.
    EXPECT_EQ(FindingTexts(ProgramFindings(blocks, comparison, true)),
              (std::vector<std::string>{"refused: DB 7 (error 0xD209)"}));
    EXPECT_TRUE(ProgramFindings(Program(), {}, false).empty());
    // The 60 additions join one change, one removal, one system addition and one refusal, 64
    // findings in all.
    for (std::uint16_t number = 1; number <= 60; ++number) comparison.added.push_back({kDb, number});
    const std::vector<Finding> many = ProgramFindings(blocks, comparison, false);
    // The line that counts the rest comes on top of the maximum: 50 findings and then "... and 14
    // more", since 64 - 50 = 14. The change takes index 0, so the additions fill 1 to 49 and end
    // with DB 49.
    ASSERT_EQ(many.size(), kMostFindingLines + 1);
    EXPECT_EQ(many[1].text, "added: DB 1");
    EXPECT_EQ(many[kMostFindingLines - 1].text, "added: DB 49");
    EXPECT_EQ(many.back(), MoreFindingsFinding("... and 14 more", 14));
}

// A list is broken off only when the controller refused a follow-up of a
// list it had begun to send: not when it refused the list (or the counts) at
// once, and not when the connection failed after a part.
TEST(ProgramListingTest, BrokenOffIsARefusalAfterAPart) {
    // Two conditions must meet: at least one part had arrived, and the error is one the controller
    // itself reported, be it for the whole request or for a data item. The timeout and the list
    // that does not fit fail the second one, although parts had arrived.
    const struct {
        const char* what;
        std::int32_t result;
        std::optional<std::size_t> failedType;
        std::int32_t parts;
        bool brokenOff;
    } cases[] = {
        {"every list read", 0, std::nullopt, 0, false},
        {"the counts refused", OSTREL_ERR_PLC | 0x8104, std::nullopt, 0, false},
        {"a list refused at once", OSTREL_ERR_PLC | 0xD241, kDb, 0, false},
        {"a list refused after its first part", OSTREL_ERR_PLC | 0xD241, kDb, 1, true},
        {"no further block after three parts", OSTREL_ERR_PLC | 0xD20E, kFc, 3, true},
        {"a data item's refusal after a part", OSTREL_ERR_PLC_DATA | 0x0A, kFc, 1, true},
        {"no answer after a part", OSTREL_ERR_TCP_TIMEOUT, kFc, 1, false},
        {"parts that do not fit", OSTREL_ERR_S7_BAD_BLOCK_LIST, kFc, 2, false},
    };
    for (const auto& c : cases) {
        ProgramListing listing;
        // The first case passes 0, a result without an error, so a complete listing must not count
        // as broken off either.
        listing.failure = S7Outcome(c.result);
        listing.failedType = c.failedType;
        listing.partsBeforeFailure = c.parts;
        EXPECT_EQ(listing.BrokenOff(), c.brokenOff) << c.what;
    }
}

TEST(ProgramBlocksTest, ListingAndReadsMakeTheSortedBlocks) {
    ProgramListing listing;
    // Each entry is number, list flags and language. The second FC 12 differs in both list fields,
    // so the checks on blocks[1] below show which entry was taken. FC 3 after FC 12 makes sure
    // that the result is sorted.
    listing.lists[kFc] = {{12, 0x22, 1}, {3, 0x22, 2}, {12, 0x23, 4}};  // FC 12 listed twice: the first counts
    listing.lists[kSdb] = {{0, 0x22, 7}};
    // These have no counterpart in the reads; they must still come out as blocks made from the
    // list alone.
    listing.lists[kSfc] = {{102, 0x42, 1}, {0, 0x42, 1}};
    BlockReading reading;
    BlockInformationRead fc12;
    fc12.typeIndex = kFc;
    fc12.number = 12;
    fc12.info.flags = 0x09;
    fc12.info.checksum = 0x1A2B;
    // The version byte holds two digits, the high half before the dot and the low half after it:
    // 0x12 becomes "1.2".
    fc12.info.version = 0x12;
    fc12.info.security = kKnowHowProtection;
    fc12.info.author = "ACME";
    BlockInformationRead fc3;
    fc3.typeIndex = kFc;
    fc3.number = 3;
    // A failed read does not drop the block but becomes its refusal text. An error for the whole
    // request reads "error 0xD209", while that of a single data item, as for SDB 0 below, reads
    // "return code 0x0A".
    fc3.failure = S7Failure(OSTREL_ERR_PLC | 0xD209);
    BlockInformationRead sdb0;
    sdb0.typeIndex = kSdb;
    sdb0.number = 0;
    sdb0.failure = S7Failure(OSTREL_ERR_PLC_DATA | 0x0A);
    reading.reads = {fc12, fc3, sdb0};
    const std::vector<ProgramBlock> blocks = ProgramBlocksOf(listing, reading);
    // Six list entries, less the repeated FC 12, make five blocks. The checks below index up to 4
    // and would run past the end of a shorter result.
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].key, (BlockKey{kFc, 3}));
    // Even the refused block has its language, because that comes from the list and not from the
    // failed read.
    EXPECT_EQ(blocks[0].language, 2);
    EXPECT_EQ(blocks[0].refusal, "error 0xD209");
    EXPECT_EQ(blocks[1].key, (BlockKey{kFc, 12}));
    EXPECT_EQ(blocks[1].listFlags, 0x22);
    EXPECT_EQ(blocks[1].language, 1);
    EXPECT_EQ(blocks[1].refusal, "");
    EXPECT_EQ(blocks[1].flags, 0x09);
    EXPECT_EQ(blocks[1].security, kKnowHowProtection);
    EXPECT_EQ(blocks[1].fingerprint.checksum, 0x1A2Bu);
    EXPECT_EQ(blocks[1].fingerprint.version, "1.2");
    EXPECT_EQ(blocks[1].fingerprint.author, "ACME");
    EXPECT_EQ(blocks[2].key, (BlockKey{kSdb, 0}));
    EXPECT_EQ(blocks[2].refusal, "return code 0x0A");
    EXPECT_EQ(blocks[3].key, (BlockKey{kSfc, 0}));
    EXPECT_EQ(blocks[4].key, (BlockKey{kSfc, 102}));
    // FC 3, FC 12 and SDB 0: refused blocks are counted, the two SFCs are not.
    EXPECT_EQ(UserBlockCount(blocks), 3);
}

}  // namespace
}  // namespace vondrik
