// Read SZL: requests byte for byte against real STEP 7 traffic, answer parts
// against real S7-300 answers, and the checks that join the parts of a list.
#include "szl_pdu.h"

#include <climits>

#include <gtest/gtest.h>

#include "fake_plc.h"
#include "s7_pdu.h"

namespace ostrel::s7 {
namespace {

using ostrel_test::Bytes;
using ostrel_test::FromHex;
using ostrel_test::ToHex;

// s7comm_program_blocklist_onlineview.pcap frames 10 and 16 (requests), 14
// (first part of the 0x0000 list) and s7comm_reading_plc_status.pcap frame 42.
constexpr const char* kFirstPartOfListOfLists =
    "320700000400000c00da000112081284010103010000ff0900d6000000000002007000000f000002001101110f11001201120f120013"
    "011300140f1400150115001701170f17001801180f1800190f19001a0f1a001b0f1b001c011c0f1c00210a210f21022200230f23002401"
    "24042405240025012502250f25013101320232003601360f36003701370f370038013802380f380139003a0f3a007401740f7405910a91"
    "0c910d910092029206920f92009401940294069407940f94009501950f9506960c960c970d97019a029a0f9a0c9b009c019c029c039c0f"
    "9c00a001a00fa000b100b200b300b401b502b503b5";
constexpr const char* kInformationUnavailable = "320700000c00000c000400011208128401010000d4020a000000";

TEST(SzlEncoders, RequestAsRealEngineeringTool) {
    EXPECT_EQ(ToHex(BuildSzlRequest(0x0300, 0x0132, 0x0004)), "320700000300000800080001120411440100ff09000401320004");
}

TEST(SzlEncoders, FollowUpAsRealEngineeringTool) {
    EXPECT_EQ(ToHex(BuildFollowUpRequest(0x0500, kGroupCpuFunctions, kSubReadSzl, 0x01)),
              "320700000500000c00040001120812440101000000000a000000");
}

TEST(SzlAnswerPart, RealFirstPartOfALongList) {
    UserdataPart part;
    ASSERT_EQ(CheckUserdataAnswerPart(FromHex(kFirstPartOfListOfLists), 0x0400, kGroupCpuFunctions, kSubReadSzl, part),
              OSTREL_OK);
    EXPECT_FALSE(part.last);
    EXPECT_EQ(part.sequence, 1);
    EXPECT_EQ(part.data_unit_reference, 3);
    EXPECT_EQ(part.payload.size(), 214u);
    // The single-part check refuses what this one allows.
    std::span<const std::uint8_t> payload;
    EXPECT_EQ(CheckUserdataAnswer(FromHex(kFirstPartOfListOfLists), 0x0400, kGroupCpuFunctions, kSubReadSzl, payload),
              OSTREL_ERR_S7_MULTIPART);
}

TEST(SzlAnswerPart, RealRefusalCarriesTheControllersCode) {
    UserdataPart part;
    EXPECT_EQ(CheckUserdataAnswerPart(FromHex(kInformationUnavailable), 0x0C00, kGroupCpuFunctions, kSubReadSzl, part),
              OSTREL_ERR_PLC | 0xD402);
    // An answer of another function or to another request is no part of ours.
    EXPECT_EQ(CheckUserdataAnswerPart(FromHex(kFirstPartOfListOfLists), 0x0400, 0x3, kSubReadSzl, part),
              OSTREL_ERR_S7_UNEXPECTED);
    EXPECT_EQ(CheckUserdataAnswerPart(FromHex(kFirstPartOfListOfLists), 0x0401, kGroupCpuFunctions, kSubReadSzl, part),
              OSTREL_ERR_S7_PDU_REFERENCE);
}

// A list's parts as the controller sends them, and what joining them gives.
struct AssemblyCase {
    const char* name;
    std::vector<const char*> parts;  // hex; all but the last say "more follows"
    std::int32_t result;             // of the part that decides
};

void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.name; }

class SzlAssemblyTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(SzlAssemblyTest, JoinsOrRefusesTheList) {
    const AssemblyCase& c = GetParam();
    SzlAssembler assembler(OSTREL_SZL_MAX_SIZE);
    std::int32_t result = OSTREL_OK;
    Bytes joined;
    for (std::size_t i = 0; i < c.parts.size() && result == OSTREL_OK; ++i) {
        Bytes part = FromHex(c.parts[i]);
        result = assembler.Add(part, i + 1 == c.parts.size());
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(result, c.result);
    if (c.result == OSTREL_OK) {
        EXPECT_TRUE(assembler.complete());
        EXPECT_EQ(ToHex(assembler.list()), ToHex(joined));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SzlAssemblyTest,
    ::testing::Values(
        // Real: 0x0424 (one 20-byte record), 0x0F74 header only with count 7,
        // 0x0112 index 0x0200 with neither length nor records.
        AssemblyCase{"RealMode", {"04240000001400015142ff0800000000000000001408201200495484"}, OSTREL_OK},
        AssemblyCase{"RealHeaderOnly", {"0f74000000040007"}, OSTREL_OK},
        AssemblyCase{"RealEmpty", {"0112020000000000"}, OSTREL_OK},
        AssemblyCase{"HeaderOnlyWithItsRecords",
                     {"0f110000000200020001"
                      "0002"},
                     OSTREL_OK},
        AssemblyCase{"ThreeParts", {"0000000000020003", "00000f", "00", "0011"}, OSTREL_OK},
        AssemblyCase{"EmptyLastPart", {"00000000000200010011", ""}, OSTREL_OK},
        AssemblyCase{"NoHeader", {"04240000001400"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"HeaderSplitOverParts", {"0424", "000000140001"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"RecordMissing", {"042400000014000151"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"RecordTooMany", {"01110001000200010001ffff"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"PartsTooLong", {"0000000000020002", "0000", "0f0000"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"PartsTooShort", {"0000000000020002", "0000"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"EmptyMiddlePart", {"0000000000020002", "", "00000f00"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"HeaderOnlyCutShort", {"0f74000000040007000000"}, OSTREL_ERR_S7_BAD_LIST},
        // 8 + 65535 x 2 bytes: above the library's limit, refused from the header.
        AssemblyCase{"AboveTheLimit", {"00a000000002ffff"}, OSTREL_ERR_S7_BAD_LIST},
        AssemblyCase{"HeaderOnlyAnnouncingMore", {"0fa000000014ffff"}, OSTREL_OK}));

// The size limit at its edge: a list of exactly OSTREL_SZL_MAX_SIZE bytes is
// joined, one byte more is refused from the header already.
TEST(SzlAssembly, ListOfExactlyTheLimitIsJoinedOneByteMoreIsNot) {
    constexpr std::size_t kHeader = 8;
    for (std::size_t record_length :
         {std::size_t{OSTREL_SZL_MAX_SIZE} - kHeader, std::size_t{OSTREL_SZL_MAX_SIZE} - kHeader + 1}) {
        Bytes list(kHeader + record_length, 0x5A);
        const Bytes header = {0x00,
                              0x11,
                              0x00,
                              0x00,
                              static_cast<std::uint8_t>(record_length >> 8),
                              static_cast<std::uint8_t>(record_length & 0xFF),
                              0x00,
                              0x01};
        std::copy(header.begin(), header.end(), list.begin());
        SzlAssembler assembler(OSTREL_SZL_MAX_SIZE);
        // In parts of 200 bytes, as a controller would send it.
        std::int32_t result = OSTREL_OK;
        for (std::size_t offset = 0; offset < list.size() && result == OSTREL_OK; offset += 200) {
            const std::size_t size = std::min<std::size_t>(200, list.size() - offset);
            result = assembler.Add(std::span(list).subspan(offset, size), offset + size == list.size());
        }
        const bool fits = list.size() <= OSTREL_SZL_MAX_SIZE;
        EXPECT_EQ(result, fits ? OSTREL_OK : OSTREL_ERR_S7_BAD_LIST) << list.size();
        if (fits) {
            EXPECT_EQ(assembler.list().size(), std::size_t{OSTREL_SZL_MAX_SIZE});
        }
    }
}

TEST(SzlAssembly, NothingIsAddedAfterTheLastPart) {
    SzlAssembler assembler(OSTREL_SZL_MAX_SIZE);
    ASSERT_EQ(assembler.Add(FromHex("0f74000000040007"), true), OSTREL_OK);
    EXPECT_EQ(assembler.Add(FromHex("00"), true), OSTREL_ERR_S7_BAD_LIST);
}

TEST(BlockInfoSecurity, ReadAsSentIncludingTheTopBit) {
    Bytes answer = FromHex(
        "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000029147602bb5"
        "029147602bb5001c000000000190545749000000000054657374484d490044415441444200000100c0df0000000000000000");
    struct Case {
        const char* bytes;
        std::int32_t security;
    } cases[] = {{"00000000", 0}, {"00000003", 3}, {"80000000", INT32_MIN}, {"12345678", 0x12345678}};
    for (const Case& c : cases) {
        Bytes pdu = answer;
        Bytes security = FromHex(c.bytes);
        std::copy(security.begin(), security.end(), pdu.begin() + 26 + 18);
        BlockRecord record;
        std::int32_t decoded = -1;
        ASSERT_EQ(DecodeBlockInfoAnswer(pdu, 0x1200, record, &decoded), OSTREL_OK);
        EXPECT_EQ(decoded, c.security) << c.bytes;
        EXPECT_EQ(record.checksum, 0xC0DF);
    }
}

}  // namespace
}  // namespace ostrel::s7
