// S7 PDU encoders byte for byte against the protocol notes and real traffic;
// answer checks and decoders against real answers and damaged copies of them.
#include "s7_pdu.h"

#include <cstring>

#include <gtest/gtest.h>

#include "fake_plc.h"

namespace ostrel::s7 {
namespace {

using ostrel_test::Bytes;
using ostrel_test::FromHex;
using ostrel_test::ToHex;

// Real S7-300 answers (s7comm_program_blocklist_onlineview.pcap frames 137, 134).
constexpr const char* kDb1Answer =
    "320700001200000c0052000112081283030000000000ff09004e0100004a220070700101050a0001000001f400000000029147602bb5"
    "029147602bb5001c000000000190545749000000000054657374484d490044415441444200000100c0df0000000000000000";
// The family CLK_FUNC fills all 8 bytes of its field and the header text follows at once, so a
// decoder that looked for a NUL would run on into SET_CLK.
constexpr const char* kSfc0Answer =
    "320700001100000c0052000112081283030000000000ff09004e0100004a423070700109010d00000000005a0000000002c1aac80f76"
    "02c1aac80f76000c00040000000253494d4154494300434c4b5f46554e435345545f434c4b001000c5a00000000000000000";
// A CPU 314C-2 PN/DP on SDB 1000: information 14 bytes longer than usual (88),
// the extra bytes before the 36-byte trailer (author .. reserved).
constexpr const char* kSdb1000LongerAnswer =
    "320700003e00000c0060000112081283030000000000ff09005c01000058220e70700302070b03e8000001928000000004ae22a8351e"
    "04ef6d80122c000000000000014a0e0ca7c4100003010202fe0000005354455020372023202020202020202020202020202020200000"
    "225a3146480400000000";
// s7comm_reading_setting_plc_time.pcap frame 26.
constexpr const char* kClockAnswer = "320700000700000c000e000112081287010100000000ff09000a00191408201159439124";

// The reference 0x0200 lands in bytes 4 and 5, and the proposed length 480 in the last two bytes
// as 01 E0, high byte first.
TEST(S7Encoders, SetupCommunicationAsRealEngineeringTool) {
    EXPECT_EQ(ToHex(BuildSetupCommunication(0x0200, 480)), "32010000020000080000f0000001000101e0");
}

// The last 8 bytes are the ASCII text 0A00020A: "0", the type code 'A', the number padded to five
// digits, and the filesystem letter 'A'. The two letters A are separate fields.
TEST(S7Encoders, BlockInfoRequestForDb20AsInTheNotes) {
    EXPECT_EQ(ToHex(BuildBlockInfoRequest(0x0001, 'A', 20)),
              "3207000000010008000c0001120411430300ff09000830413030303230"
              "41");
}

// Covers each accepted type code, with numbers from 0 to 65535. Five digits hold the largest
// 16-bit number exactly, so the name keeps its 8 bytes and the request its length of 30.
TEST(S7Encoders, BlockInfoRequestNamesEveryTypeAndNumberInAscii) {
    struct Case {
        char code;
        std::uint16_t number;
        const char* name;  // 8 ASCII bytes of the request's data
    } cases[] = {{'8', 1, "0800001A"}, {'A', 65535, "0A65535A"}, {'B', 32768, "0B32768A"}, {'C', 49, "0C00049A"},
                 {'D', 0, "0D00000A"}, {'E', 127, "0E00127A"},   {'F', 4, "0F00004A"}};
    for (const Case& c : cases) {
        Bytes pdu = BuildBlockInfoRequest(0x4600, c.code, c.number);
        ASSERT_EQ(pdu.size(), 30u);
        // The name starts at byte 22, after the header (10), the request's parameter (8) and the
        // data item header (4).
        EXPECT_EQ(std::string(pdu.begin() + 22, pdu.end()), c.name);
    }
    // Real request for FC 49 (STEP 7 sent filesystem 'A' here).
    EXPECT_EQ(ToHex(BuildBlockInfoRequest(0x4600, 'C', 49)),
              "3207000046000008000c0001120411430300ff0900083043303030343941");
}

// Nothing follows the data item header 0A 00 00 00, whose length is 0, so the header's data length
// is 4.
TEST(S7Encoders, ReadClockRequestAsRealEngineeringTool) {
    EXPECT_EQ(ToHex(BuildReadClockRequest(0x0700)), "3207000007000008000400011204114701000a000000");
}

// Both checks take a wide integer and must refuse values that would look valid once narrowed:
// 0x141 has the low byte 'A', and 65536 would wrap to block 0.
TEST(S7Encoders, AcceptsExactlyTheApiBlockTypesAndNumbers) {
    for (int code : std::initializer_list<int>{'8', 'A', 'B', 'C', 'D', 'E', 'F'})
        EXPECT_TRUE(IsBlockTypeCode(code)) << code;
    // The characters just outside the accepted ones, a lower-case letter, and 0x08 and 0x0A, which
    // are the binary type numbers used in answers, not the ASCII codes used in requests.
    for (int code : std::initializer_list<int>{0, -1, '0', '7', '9', '@', 'G', 'a', 0x08, 0x0A, 0x141})
        EXPECT_FALSE(IsBlockTypeCode(code)) << code;
    EXPECT_TRUE(IsBlockNumber(0));
    EXPECT_TRUE(IsBlockNumber(65535));
    EXPECT_FALSE(IsBlockNumber(-1));
    EXPECT_FALSE(IsBlockNumber(65536));
}

// An answer with data has a 12-byte header, two error bytes more than a job. The parameter follows
// it and ends with the granted length 00 F0, which is 240.
TEST(SetupCommunicationAck, RealAnswerGrants240) {
    SetupCommunication setup;
    ASSERT_EQ(ParseSetupCommunicationAck(FromHex("320300000200000800000000f0000001000100f0"), 0x0200, setup),
              OSTREL_OK);
    EXPECT_EQ(setup.max_amq_calling, 1);
    EXPECT_EQ(setup.max_amq_called, 1);
    EXPECT_EQ(setup.pdu_length, 240);
}

TEST(SetupCommunicationAck, RefusesOtherAnswers) {
    // Variations of the accepted answer above. A nonzero error word in header bytes 10 and 11 is
    // passed on in the result, so D2 A9 becomes OSTREL_ERR_PLC | 0xD2A9. Two rows differ only in
    // how they are too short: in one the header announces 6 parameter bytes and 6 are there, in
    // the other it announces 8 and 7 are there. Both are malformed.
    struct Case {
        const char* pdu;
        std::int32_t result;
    } cases[] = {
        {"320300000300000800000000f0000001000100f0", OSTREL_ERR_S7_PDU_REFERENCE},
        {"320300000200000800000000f1000001000100f0", OSTREL_ERR_S7_UNEXPECTED},
        {"32030000020000080000d2a9f0000001000100f0", OSTREL_ERR_PLC | 0xD2A9},  // real header error
        {"320200000200000000008104", OSTREL_ERR_PLC | 0x8104},                  // Ack with header error
        {"320200000200000000000000", OSTREL_ERR_S7_UNEXPECTED},                 // Ack without data
        {"32010000020000080000f0000001000101e0", OSTREL_ERR_S7_UNEXPECTED},     // a Job, not an answer
        {"320300000200000600000000f00000010001", OSTREL_ERR_S7_MALFORMED},      // parameter too short
        {"320300000200000800000000f0000001000100", OSTREL_ERR_S7_MALFORMED},    // cut short
        {"330300000200000800000000f0000001000100f0", OSTREL_ERR_S7_PROTOCOL_ID},
        {"3203", OSTREL_ERR_S7_MALFORMED},
        {"", OSTREL_ERR_S7_MALFORMED},
    };
    for (const auto& c : cases) {
        SetupCommunication setup;
        EXPECT_EQ(ParseSetupCommunicationAck(FromHex(c.pdu), 0x0200, setup), c.result) << c.pdu;
    }
}

// The library proposes 480, so a larger grant is cut to 480 and a smaller one is taken as it is.
TEST(SetupCommunicationAck, NegotiatedLengthIsTheSmallerOneIfUsable) {
    std::uint16_t negotiated = 0;
    EXPECT_EQ(NegotiatePduLength(240, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 240);
    EXPECT_EQ(NegotiatePduLength(960, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 480);
    EXPECT_EQ(NegotiatePduLength(481, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 480);
    EXPECT_EQ(NegotiatePduLength(480, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 480);
    EXPECT_EQ(NegotiatePduLength(479, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 479);
    EXPECT_EQ(NegotiatePduLength(104, negotiated), OSTREL_OK);
    EXPECT_EQ(negotiated, 104);
    // 104 is the smallest length accepted, which is also the exact size of the DB 1 answer used in
    // this test. Below it the connection is refused with a code, and the content of negotiated is
    // not checked.
    EXPECT_EQ(NegotiatePduLength(103, negotiated), OSTREL_ERR_S7_PDU_SIZE);
    EXPECT_EQ(NegotiatePduLength(0, negotiated), OSTREL_ERR_S7_PDU_SIZE);
}

// The head fields sit at fixed places from the start of the payload and the names, version and
// checksum in the 36 bytes at its end. Numbers are sent high byte first: 01 90 is 400 and 01 F4 is
// 500.
TEST(BlockInfoAnswer, RealDb1DecodedFieldByField) {
    BlockRecord record;
    ASSERT_EQ(DecodeBlockInfoAnswer(FromHex(kDb1Answer), 0x1200, record), OSTREL_OK);
    // Answers give the type as a number, 0x0A, where the request named the same type with the
    // character 'A'.
    EXPECT_EQ(record.block_type, 0x0A);
    EXPECT_EQ(record.block_number, 1);
    EXPECT_EQ(record.language, 5);
    EXPECT_EQ(record.flags, 0x01);
    EXPECT_EQ(record.mc7_size, 400);
    EXPECT_EQ(record.load_size, 500);
    EXPECT_EQ(record.local_data, 0);
    EXPECT_EQ(record.sbb_length, 28);
    EXPECT_EQ(record.checksum, 0xC0DF);
    EXPECT_EQ(record.version, 0x01);
    // The last two bytes are the day count: 0x2BB5 is 11189 days after 1984/01/01. The four bytes
    // before them do not appear in the text.
    EXPECT_STREQ(record.code_date, "2014/08/20");  // 02 91 47 60 2B B5 in the notes
    EXPECT_STREQ(record.intf_date, "2014/08/20");
    EXPECT_STREQ(record.author, "TWI");
    EXPECT_STREQ(record.family, "TestHMI");
    EXPECT_STREQ(record.header, "DATADB");
}

TEST(BlockInfoAnswer, EightCharacterNamesWithoutNulStayWhole) {
    BlockRecord record;
    // Filling the record with 0x55 makes any byte the decoder leaves untouched visible. SIMATIC
    // has 7 letters and its own NUL at index 7, so index 8 would still hold 0x55 if the decoder
    // did not write it.
    std::memset(&record, 0x55, sizeof record);
    ASSERT_EQ(DecodeBlockInfoAnswer(FromHex(kSfc0Answer), 0x1100, record), OSTREL_OK);
    EXPECT_EQ(record.block_type, 0x0D);
    EXPECT_EQ(record.flags, 0x09);
    EXPECT_STREQ(record.code_date, "1994/11/02");
    EXPECT_STREQ(record.author, "SIMATIC");
    EXPECT_STREQ(record.family, "CLK_FUNC");  // all 8 characters, no NUL sent
    EXPECT_STREQ(record.header, "SET_CLK");
    EXPECT_EQ(record.version, 0x10);
    // Nothing of the old contents survives behind the terminators.
    EXPECT_EQ(record.author[8], '\0');
    EXPECT_EQ(record.header[8], '\0');
}

// A damaged copy of the real DB 1 answer: one byte changed, or cut or extended.
struct AnswerFault {
    // Becomes part of the test's name, so it must be unique and hold only characters googletest
    // accepts there.
    const char* name;
    int offset;  // byte to change, -1 for none
    std::uint8_t value;
    // Applied after the byte change, so offset always refers to the intact 104-byte answer.
    int size_change;  // bytes cut (negative) or appended (positive)
    std::int32_t result;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AnswerFault& c, std::ostream* os) { *os << c.name; }

class UserdataAnswerFaultTest : public ::testing::TestWithParam<AnswerFault> {};

// Makes exactly the change the case describes and repairs no length field, so cut and extended
// copies disagree with their own header. Only the result code is checked.
TEST_P(UserdataAnswerFaultTest, GivesTheMatchingCode) {
    const AnswerFault& f = GetParam();
    Bytes pdu = FromHex(kDb1Answer);
    if (f.offset >= 0) pdu[static_cast<std::size_t>(f.offset)] = f.value;
    // The negative count is negated before the cast, so the subtraction works on a small positive
    // size.
    if (f.size_change < 0) pdu.resize(pdu.size() - static_cast<std::size_t>(-f.size_change));
    if (f.size_change > 0) pdu.resize(pdu.size() + static_cast<std::size_t>(f.size_change), 0x00);
    BlockRecord record{};
    EXPECT_EQ(DecodeBlockInfoAnswer(pdu, 0x1200, record), f.result);
}

// Offsets 0 to 9 are the header, 10 to 21 the parameter, 22 to 25 the data item header, and the
// payload follows. The lengths are checked before the type: as a job the answer keeps a 10-byte
// header, 10 + 12 + 82 = 104 adds up, and the result is unexpected. As an answer with data it
// needs a 12-byte header, 106 bytes in all, and is malformed. Controller codes are passed on, from
// bytes 20 and 21 as a word and from byte 22 as a single byte.
INSTANTIATE_TEST_SUITE_P(
    DamagedDb1Answer, UserdataAnswerFaultTest,
    ::testing::Values(AnswerFault{"Intact", -1, 0, 0, OSTREL_OK},
                      AnswerFault{"ProtocolId", 0, 0x72, 0, OSTREL_ERR_S7_PROTOCOL_ID},
                      AnswerFault{"PduReference", 5, 0x01, 0, OSTREL_ERR_S7_PDU_REFERENCE},
                      AnswerFault{"JobInsteadOfUserdata", 1, 0x01, 0, OSTREL_ERR_S7_UNEXPECTED},
                      AnswerFault{"AckDataHeaderDoesNotAddUp", 1, 0x03, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"ParameterHead", 12, 0x13, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"ParameterOwnLength", 13, 0x04, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"RequestInsteadOfResponse", 14, 0x11, 0, OSTREL_ERR_S7_UNEXPECTED},
                      AnswerFault{"TypePush", 15, 0x03, 0, OSTREL_ERR_S7_UNEXPECTED},
                      AnswerFault{"FunctionGroupCpu", 15, 0x84, 0, OSTREL_ERR_S7_UNEXPECTED},
                      AnswerFault{"SubfunctionListBlocks", 16, 0x01, 0, OSTREL_ERR_S7_UNEXPECTED},
                      AnswerFault{"MorePartsFollow", 19, 0x01, 0, OSTREL_ERR_S7_MULTIPART},
                      AnswerFault{"ControllerError", 20, 0xD2, 0, OSTREL_ERR_PLC | 0xD200},
                      AnswerFault{"ReturnCodeObjectMissing", 22, 0x0A, 0, OSTREL_ERR_PLC_DATA | 0x0A},
                      AnswerFault{"ReturnCodeAccessDenied", 22, 0x03, 0, OSTREL_ERR_PLC_DATA | 0x03},
                      AnswerFault{"TransportSizeBits", 23, 0x03, 0, OSTREL_ERR_S7_BAD_DATA},
                      AnswerFault{"DataItemLength", 25, 0x4D, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"InfoLength", 29, 0x4B, 0, OSTREL_ERR_S7_BAD_DATA},
                      AnswerFault{"HeaderDataLengthTooLarge", 9, 0x53, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"HeaderDataLengthHuge", 8, 0xFF, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"HeaderParamLengthTooSmall", 7, 0x08, 0, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"OneByteShort", -1, 0, -1, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"OnlyHeaderLeft", -1, 0, -94, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"HalfAHeader", -1, 0, -99, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"Nothing", -1, 0, -104, OSTREL_ERR_S7_MALFORMED},
                      AnswerFault{"OneByteExtra", -1, 0, 1, OSTREL_ERR_S7_MALFORMED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockInfoAnswer, RealLongerInformationReadsTheTrailerFromTheEnd) {
    BlockRecord record;
    // As in the SFC 0 test, the 0x55 fill shows any field that is not written.
    std::memset(&record, 0x55, sizeof record);
    ASSERT_EQ(DecodeBlockInfoAnswer(FromHex(kSdb1000LongerAnswer), 0x3E00, record), OSTREL_OK);
    EXPECT_EQ(record.block_type, 0x0B);
    EXPECT_EQ(record.block_number, 1000);
    EXPECT_EQ(record.flags, 0x02);
    EXPECT_EQ(record.language, 7);
    // 0x0192, still read from the front, as is mc7_size, which ends right before the 14 extra
    // bytes.
    EXPECT_EQ(record.load_size, 402);
    EXPECT_EQ(record.mc7_size, 330);
    EXPECT_EQ(record.local_data, 0);
    EXPECT_EQ(record.sbb_length, 0);
    EXPECT_STREQ(record.code_date, "2021/03/25");
    EXPECT_STREQ(record.intf_date, "1996/09/26");
    // With 92 payload bytes the trailer starts at 56 instead of 42. Read at the usual place, the
    // author would consist of extra bytes.
    EXPECT_STREQ(record.author, "STEP 7 #");
    // Blanks sent by the controller are kept, not trimmed to an empty text.
    EXPECT_STREQ(record.family, "        ");
    EXPECT_STREQ(record.header, "        ");
    EXPECT_EQ(record.version, 0x00);
    EXPECT_EQ(record.checksum, 0x225A);
}

// The real DB 1 answer with `extra` bytes (0xEE) inserted before its trailer,
// every length of the frame consistent, and the info length field set to
// `info_length`.
Bytes Db1AnswerWithExtraBytes(std::size_t extra, std::uint16_t info_length) {
    constexpr std::size_t kPayload = 26;  // header 10, parameter 12, data item header 4
    Bytes pdu = FromHex(kDb1Answer);
    // The intact payload has 78 bytes and its trailer 36, so the trailer starts at payload offset
    // 42.
    pdu.insert(pdu.begin() + kPayload + 42, extra, 0xEE);
    // The data part is all that follows the header and parameter, 22 bytes together. With 14 extra
    // bytes the PDU has 118 bytes, the data part 96 and the item 92, the same lengths as in the
    // real SDB 1000 answer.
    std::size_t data_length = pdu.size() - 22;
    pdu[8] = static_cast<std::uint8_t>(data_length >> 8);
    pdu[9] = static_cast<std::uint8_t>(data_length);
    pdu[24] = static_cast<std::uint8_t>((data_length - 4) >> 8);
    pdu[25] = static_cast<std::uint8_t>(data_length - 4);
    // Taken from the caller and not derived from extra, so a test can make this one field disagree
    // while the frame's other lengths stay consistent.
    pdu[kPayload + 2] = static_cast<std::uint8_t>(info_length >> 8);
    pdu[kPayload + 3] = static_cast<std::uint8_t>(info_length);
    return pdu;
}

// The information length counts the payload without its first 4 bytes. It must be at least 74 and
// equal 74 plus the extra bytes; either condition alone would let one of the refused cases
// through. The 200-byte case gives 274, which needs both bytes of each length field.
TEST(BlockInfoAnswer, InfoLengthOf74OrMoreThatAgreesWithTheData) {
    struct Case {
        std::size_t extra;
        std::uint16_t info_length;
        std::int32_t result;
    } cases[] = {
        {0, 74, OSTREL_OK},
        {1, 75, OSTREL_OK},
        {14, 88, OSTREL_OK},
        {200, 274, OSTREL_OK},
        {0, 73, OSTREL_ERR_S7_BAD_DATA},  // below 74
        {0, 75, OSTREL_ERR_S7_BAD_DATA},  // claims a byte that is not there
        {2, 74, OSTREL_ERR_S7_BAD_DATA},  // two bytes nobody accounts for
        {14, 87, OSTREL_ERR_S7_BAD_DATA},
        {14, 0, OSTREL_ERR_S7_BAD_DATA},
        {14, 0xFFFF, OSTREL_ERR_S7_BAD_DATA},
    };
    for (const Case& c : cases) {
        BlockRecord record{};
        std::int32_t result = DecodeBlockInfoAnswer(Db1AnswerWithExtraBytes(c.extra, c.info_length), 0x1200, record);
        EXPECT_EQ(result, c.result) << c.extra << " extra bytes, info length " << c.info_length;
        // A refused answer promises no content, so only accepted ones are compared further.
        if (result != OSTREL_OK) continue;
        // The trailer is found after the extra bytes, the head before them.
        EXPECT_EQ(record.block_number, 1);
        EXPECT_EQ(record.mc7_size, 400);
        EXPECT_STREQ(record.author, "TWI");
        EXPECT_STREQ(record.family, "TestHMI");
        EXPECT_STREQ(record.header, "DATADB");
        EXPECT_EQ(record.version, 0x01);
        EXPECT_EQ(record.checksum, 0xC0DF);
    }
}

// The decoder is not told which block was requested, so this separate check compares type and
// number afterwards. It takes the binary type number, and a difference in either value is enough
// to refuse.
TEST(BlockInfoAnswer, RecordMustDescribeTheBlockAskedFor) {
    BlockRecord record{};
    record.block_type = 0x0A;
    record.block_number = 20;
    EXPECT_EQ(CheckAnsweredBlock(record, 0x0A, 20), OSTREL_OK);
    EXPECT_EQ(CheckAnsweredBlock(record, 0x0A, 21), OSTREL_ERR_S7_WRONG_BLOCK);
    EXPECT_EQ(CheckAnsweredBlock(record, 0x0B, 20), OSTREL_ERR_S7_WRONG_BLOCK);
    EXPECT_EQ(CheckAnsweredBlock(record, 0x08, 20), OSTREL_ERR_S7_WRONG_BLOCK);
    record.block_type = 0x00;  // "not set" is no type at all
    EXPECT_EQ(CheckAnsweredBlock(record, 0x0A, 20), OSTREL_ERR_S7_WRONG_BLOCK);
}

TEST(BlockInfoAnswer, ShortPayloadIsBadData) {
    // Consistent frame whose payload holds 77 instead of 78 bytes.
    Bytes pdu = FromHex(kDb1Answer);
    // The two outer lengths are lowered along with the data, from 82 to 81 and from 78 to 77, so
    // the frame checks pass and the payload check has to refuse it. Cutting the byte alone gives
    // OSTREL_ERR_S7_MALFORMED instead.
    pdu.pop_back();
    pdu[9] = 0x51;   // header data length 81
    pdu[25] = 0x4D;  // data item length 77
    BlockRecord record{};
    EXPECT_EQ(DecodeBlockInfoAnswer(pdu, 0x1200, record), OSTREL_ERR_S7_BAD_DATA);
}

TEST(ClockAnswer, RealAnswerDecoded) {
    PlcTime time{};
    ASSERT_EQ(DecodeClockAnswer(FromHex(kClockAnswer), 0x0700, time), OSTREL_OK);
    EXPECT_EQ(time.year, 114);  // 2014: century byte 0x19 ignored
    // Months count from 0, so the sent 08 becomes 7.
    EXPECT_EQ(time.mon, 7);
    EXPECT_EQ(time.mday, 20);
    EXPECT_EQ(time.hour, 11);
    EXPECT_EQ(time.min, 59);
    EXPECT_EQ(time.sec, 43);
    EXPECT_EQ(time.wday, 3);  // 4 = Wednesday, counted from 1 = Sunday
    // Days count from 0 as well: January to July 2014 have 212 days, and 19 more lead to the 20th.
    EXPECT_EQ(time.yday, 231);
    EXPECT_EQ(time.isdst, 0);
}

// The reference matches, so the refusal comes from the function group, 0x87 in this answer where
// block info has 0x83.
TEST(ClockAnswer, ReadClockAnswerIsNotABlockInfoAnswer) {
    BlockRecord record{};
    EXPECT_EQ(DecodeBlockInfoAnswer(FromHex(kClockAnswer), 0x0700, record), OSTREL_ERR_S7_UNEXPECTED);
}

struct ClockCase {
    const char* name;
    const char* payload;  // the 10 BCD bytes
    // For a case that fails, the time below is not compared and stays empty.
    std::int32_t result;
    PlcTime time;  // sec min hour mday mon year wday yday isdst
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockDecodeTest : public ::testing::TestWithParam<ClockCase> {};

// Decodes the bare 10 bytes without a PDU around them, which allows clock values that no capture
// contains.
TEST_P(ClockDecodeTest, PassesValuesAsSent) {
    const ClockCase& c = GetParam();
    PlcTime time{};
    ASSERT_EQ(DecodeClock(FromHex(c.payload), time), c.result);
    if (c.result != OSTREL_OK) return;
    // Compares all fields at once; the message prints the decoded values, as a byte comparison
    // cannot say which one differs.
    EXPECT_EQ(std::memcmp(&time, &c.time, sizeof time), 0)
        << time.year << "-" << time.mon << "-" << time.mday << " " << time.hour << ":" << time.min << ":" << time.sec
        << " wday " << time.wday << " yday " << time.yday;
}

// Each byte holds two decimal digits, and a digit above 9 is bad data, even in the milliseconds,
// which the result does not contain. The first two bytes are exempt and may hold ff. Two-digit
// years from 90 on belong to 19xx and lower ones to 20xx: 90 gives 90, 89 gives 189. Valid digits
// are not checked for range, so hour 24, second 60 and month 0 (as -1) pass, and a date that does
// not exist gets day of year 0. The last digit is the weekday, lowered by one: 7 gives 6.
INSTANTIATE_TEST_SUITE_P(
    Clocks, ClockDecodeTest,
    ::testing::Values(
        ClockCase{"Synthetic2025", "00202503141030151236", OSTREL_OK, {15, 30, 10, 14, 2, 125, 5, 72, 0}},
        ClockCase{"Year89Is2089", "00208901010000000001", OSTREL_OK, {0, 0, 0, 1, 0, 189, 0, 0, 0}},
        ClockCase{"Year90Is1990", "00199012311234560007", OSTREL_OK, {56, 34, 12, 31, 11, 90, 6, 364, 0}},
        ClockCase{"LeapDay", "00202402292359590005", OSTREL_OK, {59, 59, 23, 29, 1, 124, 4, 59, 0}},
        ClockCase{
            "February31PassesWithoutDayOfYear", "00202302310000000001", OSTREL_OK, {0, 0, 0, 31, 1, 123, 0, 0, 0}},
        ClockCase{"Hour24AndSecond60Pass", "00202301012400600001", OSTREL_OK, {60, 0, 24, 1, 0, 123, 0, 0, 0}},
        ClockCase{"MonthZeroPasses", "00202300010000000001", OSTREL_OK, {0, 0, 0, 1, -1, 123, 0, 0, 0}},
        ClockCase{"CenturyByteIgnored", "ffff1408201159439124", OSTREL_OK, {43, 59, 11, 20, 7, 114, 3, 231, 0}},
        ClockCase{"YearNotBcd", "00202a03141030151236", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"MonthNotBcd", "002025a3141030151236", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"SecondNotBcd", "002025031410301f1236", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"MillisecondsNotBcd", "00202503141030151b36", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"MillisecondUnitNotBcd", "002025031410301512c6", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"WeekdayNotBcd", "0020250314103015123f", OSTREL_ERR_S7_BAD_DATA, {}},
        ClockCase{"NineBytes", "002025031410301512", OSTREL_ERR_S7_BAD_DATA, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 1984 is a leap year, so day 59 is February 29 (31 + 28 days after January 1) and the next year
// starts at 366, not 365. The count is 16 bits wide, which makes 65535 the last date it can
// express.
TEST(DateText, CountsDaysFrom1984) {
    EXPECT_EQ(DateText(0), "1984/01/01");
    EXPECT_EQ(DateText(59), "1984/02/29");
    EXPECT_EQ(DateText(365), "1984/12/31");
    EXPECT_EQ(DateText(366), "1985/01/01");
    EXPECT_EQ(DateText(0x2BB5), "2014/08/20");
    EXPECT_EQ(DateText(65535), "2163/06/06");
}

}  // namespace
}  // namespace ostrel::s7
