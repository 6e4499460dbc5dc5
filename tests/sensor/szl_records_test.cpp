// The three system status lists of a posture run, decoded from real S7-300
// answers and from damaged copies of them.
#include "plc/s7/szl_records.h"
#include "common/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

namespace vondrik {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::FromHex;

// Real answers of an IM151-8 PN/DP CPU (order number 6ES7 151-8AB01-0AB0).
const Bytes kRealMode = FromHex("04 24 00 00 00 14 00 01 51 42 FF 08 00 00 00 00 00 00 00 00 14 08 20 12 00 49 54 84");
const Bytes kRealProtection = FromHex(
    "01 32 00 04 00 28 00 01 00 04 00 01 00 00 00 01 00 02 00 00 00 00 56 56 BC 04 A3 D5 84 01 D6 B2 02 00"
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
const Bytes kRealIdentification = FromHex(
    "01 11 00 01 00 1C 00 01 00 01 36 45 53 37 20 31 35 31 2D 38 41 42 30 31 2D 30 41 42 30 20 00 C0 00 03 "
    "00 01");

SzlList Parsed(const Bytes& bytes) {
    const std::optional<SzlList> list = ParseSzlList(bytes);
    if (!list) throw std::runtime_error("list does not parse");
    return *list;
}

TEST(SzlRecords, RealAnswersDecode) {
    const std::optional<CpuModeRecord> mode = DecodeCpuMode(Parsed(kRealMode));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->mode, kCpuModeRun);
    EXPECT_EQ(mode->previousMode, 0);

    const std::optional<ProtectionRecord> protection = DecodeProtection(Parsed(kRealProtection));
    ASSERT_TRUE(protection);
    EXPECT_EQ(protection->keyLevel, 1);
    EXPECT_EQ(protection->paramLevel, 0);
    EXPECT_EQ(protection->validLevel, 1);
    EXPECT_EQ(protection->modeSwitch, 2);
    EXPECT_EQ(HexBytes(protection->hardwareChecksums), "BC04A3D5");
    EXPECT_EQ(HexBytes(protection->programChecksums), "8401D6B2");

    EXPECT_EQ(DecodeOrderNumber(Parsed(kRealIdentification)), "6ES7 151-8AB01-0AB0");
}

TEST(SzlRecords, ModeIsTheLowNibbleOfByteThree) {
    Bytes bytes = kRealMode;
    bytes[8 + 3] = 0x84;  // now STOP (internal), before RUN
    const std::optional<CpuModeRecord> mode = DecodeCpuMode(Parsed(bytes));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->mode, 4);
    EXPECT_EQ(mode->previousMode, 8);
}

TEST(SzlRecords, OrderNumberKeepsInnerSpacesAndDropsTrailingOnes) {
    Bytes bytes = kRealIdentification;
    for (std::size_t i = 8 + 2 + 9; i < 8 + 2 + 20; ++i) bytes[i] = ' ';  // "6ES7 151-" and spaces
    EXPECT_EQ(DecodeOrderNumber(Parsed(bytes)), "6ES7 151-");
}

TEST(SzlRecords, ShortOrInconsistentListsGiveNothing) {
    EXPECT_FALSE(ParseSzlList(Bytes{}));
    EXPECT_FALSE(ParseSzlList(FromHex("04 24 00 00 00 14 00")));  // header cut
    // One record of 20 bytes announced, 19 sent.
    EXPECT_FALSE(ParseSzlList(Bytes(kRealMode.begin(), kRealMode.end() - 1)));
    // Two records announced, one sent.
    Bytes twice = kRealMode;
    twice[7] = 2;
    EXPECT_FALSE(ParseSzlList(twice));
    // Record length x count beyond 16 bits must not wrap.
    EXPECT_FALSE(ParseSzlList(FromHex("04 24 00 00 FF FF FF FF 00")));
    // A header with no records parses, and no record decodes from it.
    const std::optional<SzlList> empty = ParseSzlList(FromHex("04 24 00 00 00 14 00 00"));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(DecodeCpuMode(*empty));
}

TEST(SzlRecords, EachDecoderWantsItsOwnListAndLongEnoughRecords) {
    // Another list's answer.
    EXPECT_FALSE(DecodeCpuMode(Parsed(kRealProtection)));
    EXPECT_FALSE(DecodeProtection(Parsed(kRealIdentification)));
    EXPECT_FALSE(DecodeOrderNumber(Parsed(kRealMode)));
    // The right list with another index.
    Bytes otherIndex = kRealProtection;
    otherIndex[3] = 0x01;
    EXPECT_FALSE(DecodeProtection(Parsed(otherIndex)));
    // Records shorter than the fields: 0x0132 with 23 bytes, 0x0111 with 21.
    const Bytes shortProtection =
        FromHex("01 32 00 04 00 17 00 01 00 04 00 01 00 00 00 01 00 02 00 00 00 00 56 56 BC 04 A3 D5 84 01 D6");
    EXPECT_FALSE(DecodeProtection(Parsed(shortProtection)));
    const Bytes shortIdentification =
        FromHex("01 11 00 01 00 15 00 01 00 01 36 45 53 37 20 31 35 31 2D 38 41 42 30 31 2D 30 41 42 30");
    EXPECT_FALSE(DecodeOrderNumber(Parsed(shortIdentification)));
    // Longer records are fine: the fields sit at the start.
    const Bytes longMode = FromHex("04 24 00 00 00 05 00 01 51 42 FF 0A 99");
    ASSERT_TRUE(DecodeCpuMode(Parsed(longMode)));
    EXPECT_EQ(DecodeCpuMode(Parsed(longMode))->mode, 10);
}

TEST(SzlRecords, Names) {
    // Every value of the mode nibble: the names the lists define, the number
    // for the rest.
    const char* const modes[16] = {
        "mode 0",
        "STOP (update)",
        "STOP (memory reset)",
        "STOP (self initialization)",
        "STOP (internal)",
        "STARTUP (complete restart)",
        "mode 6",
        "RESTART",
        "RUN",
        "mode 9",
        "HOLD",
        "mode 11",
        "mode 12",
        "DEFECT",
        "mode 14",
        "mode 15",
    };
    for (std::uint8_t mode = 0; mode < 16; ++mode) EXPECT_EQ(CpuModeName(mode), modes[mode]) << int{mode};
    EXPECT_EQ(CpuModeName(0xFF), "mode 255");
    const char* const switches[] = {"undefined", "RUN", "RUN-P", "STOP", "MRES"};
    for (std::uint16_t i = 0; i < 5; ++i) EXPECT_EQ(ModeSwitchName(i), switches[i]);
    EXPECT_EQ(ModeSwitchName(0x0102), "position 258");
    EXPECT_EQ(HexBytes(FromHex("00 0A FF")), "000AFF");
    EXPECT_EQ(HexBytes(Bytes{}), "");
}

}  // namespace
}  // namespace vondrik
