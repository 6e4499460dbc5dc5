// Block lists and parallel jobs at the byte level: the requests byte for byte
// against STEP 7's real frames, the real answers decoded (the two-part SFC
// list joined), the checks that refuse a list that does not add up, the
// setup request asking for more jobs, and the pushes a controller sends on
// its own.
#include "block_list_pdu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "real_block_lists.h"
#include "s7_pdu.h"

namespace ostrel::s7 {
namespace {

using ostrel_test::Bytes;
using ostrel_test::FromHex;
using ostrel_test::ToHex;
using namespace ostrel_test;

TEST(BlockListEncoders, RequestsAsRealEngineeringTool) {
    EXPECT_EQ(ToHex(BuildListBlocksRequest(0x0400)), kListBlocksRequest);
    EXPECT_EQ(ToHex(BuildListBlocksOfTypeRequest(0x0500, 'A')), kListDbRequest);
    EXPECT_EQ(ToHex(BuildListBlocksOfTypeRequest(0x0500, 'D')), kListSfcRequest);
    // The follow-up of frame 98: the answer's sequence number, group 3, sub 2.
    EXPECT_EQ(ToHex(BuildFollowUpRequest(0x0600, kGroupBlockFunctions, kSubListBlocksOfType, 1)), kListSfcFollowUp);
}

TEST(BlockListEncoders, EveryTypeAsItsTwoCharacters) {
    const struct {
        char code;
        const char* chars;
    } types[] = {{'8', "3038"}, {'A', "3041"}, {'B', "3042"}, {'C', "3043"},
                 {'D', "3044"}, {'E', "3045"}, {'F', "3046"}};
    for (const auto& t : types) {
        const std::string request = ToHex(BuildListBlocksOfTypeRequest(0x0001, t.code));
        EXPECT_EQ(request.substr(request.size() - 4), t.chars) << t.code;
    }
}

TEST(SetupCommunication, AsksForTheJobsGivenAndOneAsBefore) {
    EXPECT_EQ(ToHex(BuildSetupCommunication(0x0200, 480)), "32010000020000080000f0000001000101e0");
    EXPECT_EQ(ToHex(BuildSetupCommunication(0x0200, 480, 1)), "32010000020000080000f0000001000101e0");
    // As the operator panel asked its S7-400: 2 calling, 2 called, PDU 480.
    EXPECT_EQ(ToHex(BuildSetupCommunication(0x0200, 480, 2)), "32010000020000080000f0000002000201e0");
    EXPECT_EQ(ToHex(BuildSetupCommunication(0x0200, 480, 16)), "32010000020000080000f0000010001001e0");
}

TEST(BlockCountsAnswer, RealAnswerReadByTypeCode) {
    const Bytes pdu = FromHex(kListBlocksAnswer);  // the payload points into it
    UserdataPart part;
    ASSERT_EQ(CheckUserdataAnswerPart(pdu, 0x0400, kGroupBlockFunctions, kSubListBlocks, part), OSTREL_OK);
    EXPECT_TRUE(part.last);
    BlockCounts counts;
    ASSERT_EQ(DecodeBlockCounts(part.payload, counts), OSTREL_OK);
    EXPECT_EQ(counts.ob, 1);
    EXPECT_EQ(counts.fb, 0);
    EXPECT_EQ(counts.fc, 0);
    EXPECT_EQ(counts.db, 1);
    EXPECT_EQ(counts.sdb, 12);
    EXPECT_EQ(counts.sfc, 71);
    EXPECT_EQ(counts.sfb, 14);
}

// Entries as a controller might send them: read by their type code in any
// order; a type not listed counts 0, one this library does not know is
// skipped; a type twice or a broken entry is no list.
TEST(BlockCountsAnswer, ByTypeCodeNotByPosition) {
    struct Case {
        const char* payload;
        std::int32_t result;
        BlockCounts counts;  // ob, fb, fc, db, sdb, sfc, sfb
    } cases[] = {
        {"3046000e304400473042000c30410001304300003045000030380001", OSTREL_OK, {1, 0, 0, 1, 12, 71, 14}},
        {"3041ffff", OSTREL_OK, {0, 0, 0, 65535, 0, 0, 0}},
        {"", OSTREL_OK, {0, 0, 0, 0, 0, 0, 0}},
        // "09" (CMod), an SCL-like type and garbage are skipped.
        {"30390005304700073141000930380002", OSTREL_OK, {2, 0, 0, 0, 0, 0, 0}},
        {"3038000130380002", OSTREL_ERR_S7_BAD_BLOCK_LIST, {}},
        {"30380001304100", OSTREL_ERR_S7_BAD_BLOCK_LIST, {}},
        {"303800", OSTREL_ERR_S7_BAD_BLOCK_LIST, {}},
    };
    for (const Case& c : cases) {
        BlockCounts counts{7, 7, 7, 7, 7, 7, 7};
        const Bytes payload = FromHex(c.payload);
        ASSERT_EQ(DecodeBlockCounts(payload, counts), c.result) << c.payload;
        if (c.result != OSTREL_OK) continue;
        EXPECT_EQ(std::memcmp(&counts, &c.counts, sizeof counts), 0) << c.payload;
    }
}

TEST(BlockListAnswer, RealSingleDb) {
    const Bytes pdu = FromHex(kListDbAnswer);  // the payload points into it
    UserdataPart part;
    ASSERT_EQ(CheckUserdataAnswerPart(pdu, 0x0500, kGroupBlockFunctions, kSubListBlocksOfType, part), OSTREL_OK);
    EXPECT_TRUE(part.last);
    EXPECT_EQ(part.sequence, 1);
    std::vector<BlockListEntry> entries;
    ASSERT_EQ(DecodeBlockListEntries(part.payload, entries), OSTREL_OK);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].number, 1);
    EXPECT_EQ(entries[0].flags, 0x22);
    EXPECT_EQ(entries[0].language, 5);
}

// The 71 SFCs in two parts: 52 with "more follows", 19 with "last"; both
// parts carry data unit reference 4 and sequence 1; joined, the entries are
// as sent, SFC 102 between SFC 52 and SFC 55.
TEST(BlockListAnswer, RealTwoPartListJoined) {
    UserdataPart first, last;
    const Bytes first_pdu = FromHex(kListSfcFirstPart), last_pdu = FromHex(kListSfcLastPart);
    ASSERT_EQ(CheckUserdataAnswerPart(first_pdu, 0x0500, kGroupBlockFunctions, kSubListBlocksOfType, first), OSTREL_OK);
    ASSERT_EQ(CheckUserdataAnswerPart(last_pdu, 0x0600, kGroupBlockFunctions, kSubListBlocksOfType, last), OSTREL_OK);
    EXPECT_FALSE(first.last);
    EXPECT_TRUE(last.last);
    EXPECT_EQ(first.data_unit_reference, 4);
    EXPECT_EQ(last.data_unit_reference, 4);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.payload.size(), 208u);
    EXPECT_EQ(last.payload.size(), 76u);

    BlockListAssembler assembler;
    ASSERT_EQ(assembler.Add(first.payload, false), OSTREL_OK);
    ASSERT_EQ(assembler.Add(last.payload, true), OSTREL_OK);
    std::vector<BlockListEntry> entries;
    ASSERT_EQ(DecodeBlockListEntries(assembler.bytes(), entries), OSTREL_OK);
    ASSERT_EQ(entries.size(), 71u);
    std::vector<int> numbers;
    for (const BlockListEntry& e : entries) {
        numbers.push_back(e.number);
        EXPECT_EQ(e.flags, 0x42);
        EXPECT_EQ(e.language, 1);
    }
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), 127);
    const auto sfc102 = std::find(numbers.begin(), numbers.end(), 102);
    ASSERT_NE(sfc102, numbers.end());
    EXPECT_EQ(*(sfc102 - 1), 52);
    EXPECT_EQ(*(sfc102 + 1), 55);
}

// Joining parts: whole entries, no empty part but the last, at most 65536
// entries (exactly that many is a list, one more is not).
TEST(BlockListAssembly, RefusesWhatDoesNotAddUp) {
    struct Case {
        const char* name;
        std::vector<std::size_t> part_sizes;  // all but the last say "more follows"
        std::int32_t result;
    } cases[] = {
        {"OnePart", {4}, OSTREL_OK},
        {"EmptyList", {0}, OSTREL_OK},
        {"EntrySplitOverParts", {6, 2}, OSTREL_OK},
        {"EmptyLastPart", {8, 0}, OSTREL_OK},
        {"EmptyMiddlePart", {8, 0, 4}, OSTREL_ERR_S7_BAD_BLOCK_LIST},
        {"HalfAnEntry", {6}, OSTREL_ERR_S7_BAD_BLOCK_LIST},
        {"ExactlyTheLimit", {kMaxBlockListBytes - 208, 208}, OSTREL_OK},
        {"OneEntryAboveTheLimit", {kMaxBlockListBytes - 208, 212}, OSTREL_ERR_S7_BAD_BLOCK_LIST},
    };
    for (const Case& c : cases) {
        BlockListAssembler assembler;
        std::int32_t result = OSTREL_OK;
        for (std::size_t i = 0; i < c.part_sizes.size() && result == OSTREL_OK; ++i)
            result = assembler.Add(Bytes(c.part_sizes[i], 0x11), i + 1 == c.part_sizes.size());
        EXPECT_EQ(result, c.result) << c.name;
    }
    BlockListAssembler done;
    ASSERT_EQ(done.Add(Bytes(4, 0), true), OSTREL_OK);
    EXPECT_EQ(done.Add(Bytes(4, 0), true), OSTREL_ERR_S7_BAD_BLOCK_LIST);  // nothing after the last part
}

TEST(BlockListAnswer, RefusalsAndOtherFunctions) {
    // "No (further) block available" in the error word, as the dissector names it.
    const Bytes no_block = FromHex("320700000500000c000400011208128302010000d20e0a000000");
    UserdataPart part;
    EXPECT_EQ(CheckUserdataAnswerPart(no_block, 0x0500, kGroupBlockFunctions, kSubListBlocksOfType, part),
              OSTREL_ERR_PLC | 0xD20E);
    // A list-blocks answer is no list-of-type answer, and neither is block info.
    EXPECT_EQ(
        CheckUserdataAnswerPart(FromHex(kListBlocksAnswer), 0x0400, kGroupBlockFunctions, kSubListBlocksOfType, part),
        OSTREL_ERR_S7_UNEXPECTED);
    EXPECT_EQ(CheckUserdataAnswerPart(FromHex(kListDbAnswer), 0x0500, kGroupBlockFunctions, kSubBlockInfo, part),
              OSTREL_ERR_S7_UNEXPECTED);
}

TEST(Answers, PeekedReferenceAndPushes) {
    std::uint16_t reference = 0;
    ASSERT_EQ(PeekPduReference(FromHex(kListSfcLastPart), reference), OSTREL_OK);
    EXPECT_EQ(reference, 0x0600);
    EXPECT_EQ(PeekPduReference(FromHex("72070000"), reference), OSTREL_ERR_S7_PROTOCOL_ID);
    EXPECT_EQ(PeekPduReference(FromHex("320700000600000c00"), reference), OSTREL_ERR_S7_MALFORMED);
    EXPECT_EQ(PeekPduReference({}, reference), OSTREL_ERR_S7_MALFORMED);

    // Real mode-transition pushes (type 0, reference 0), the second with
    // sequence number 2.
    EXPECT_TRUE(IsPushPdu(FromHex(kModeTransitionPush)));
    EXPECT_TRUE(IsPushPdu(FromHex("320700000000000800000100101000000200")));
    // Answers are no pushes, also one with reference 0; nor is a push that
    // does not add up.
    EXPECT_FALSE(IsPushPdu(FromHex(kListDbAnswer)));
    Bytes answer_with_reference_0 = FromHex(kListDbAnswer);
    answer_with_reference_0[4] = answer_with_reference_0[5] = 0;
    EXPECT_FALSE(IsPushPdu(answer_with_reference_0));
    EXPECT_FALSE(IsPushPdu(FromHex("3207000000000008000001001010000000")));    // cut short
    EXPECT_FALSE(IsPushPdu(FromHex("320700000001000800000100101000000000")));  // a reference
    EXPECT_FALSE(IsPushPdu(FromHex("320300000000000800000000f0000001000100f0")));
}

}  // namespace
}  // namespace ostrel::s7
