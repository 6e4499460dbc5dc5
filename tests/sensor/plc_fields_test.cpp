// The renderings and tables the sensor applies to what the controller sends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/text.h"
#include "plc/s7/block_info.h"
#include "plc/s7/controller_posture.h"
#include "plc/s7/plc_connection.h"
#include "plc/s7/s7_client.h"
#include "plc/s7/s7_client_api.h"

namespace vondrik {
namespace {

// Four characters are read as hex digits, and a leading dollar sign is skipped first. Without the
// sign any other length in these cases gives 0, so 10000 is not cut to four; with it, characters
// after the fourth are ignored. A wrong digit does not refuse the text: 1G00 keeps its other
// digits and gives 0x1000.
TEST(ParseTsap, Cases) {
    const struct {
        const char* text;
        uint16_t value;
    } cases[] = {
        {"1000", 0x1000},  {"2000", 0x2000},   {"1a0b", 0x1A0B}, {"FFFF", 0xFFFF},
        {"1G00", 0x1000},                       // no hex digit: counts 0
        {"$1000", 0x1000}, {"$10001", 0x1000},  // "$" then four characters
        {"100", 0},        {"10000", 0},       {"", 0},          {"$", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTsap(c.text), c.value) << '"' << c.text << '"';
}

TEST(FlagBits, MostSignificantBitFirst) {
    EXPECT_EQ(FlagBits(0), "00000000");
    EXPECT_EQ(FlagBits(1), "00000001");
    // 0x42 is 64 + 2, so the second and the seventh character from the left are set.
    EXPECT_EQ(FlagBits(0x42), "01000010");
    EXPECT_EQ(FlagBits(0xFF), "11111111");
    EXPECT_EQ(FlagBits(0x1FF80), "10000000");  // only the low byte counts
}

// A checksum is padded to four hex digits but not cut to them, so 0x12345 keeps five and -1 shows
// all 32 bits. A version is the two hex digits of the low byte with a point between them: 0x112
// loses its upper part and gives 1.2.
TEST(BlockFieldRendering, ChecksumAndVersion) {
    EXPECT_EQ(ChecksumText(43981), "ABCD");
    EXPECT_EQ(ChecksumText(5), "0005");
    EXPECT_EQ(ChecksumText(0), "0000");
    EXPECT_EQ(ChecksumText(0x12345), "12345");
    EXPECT_EQ(ChecksumText(-1), "FFFFFFFF");
    EXPECT_EQ(VersionText(0x12), "1.2");
    EXPECT_EQ(VersionText(0xAB), "A.B");
    EXPECT_EQ(VersionText(0x112), "1.2");
    EXPECT_EQ(VersionText(0), "0.0");
}

TEST(BlockFieldRendering, TextUpToNulStopsAtNulOrLength) {
    const char full[9] = {'S', 'I', 'M', 'A', 'T', 'I', 'C', ' ', 'X'};
    // The array has no NUL, so the length alone must stop the read after nine characters.
    EXPECT_EQ(TextUpToNul(full, sizeof full), "SIMATIC X");
    // The literal fills nine bytes with its final NUL, so the length given stays inside it and the
    // inner NUL ends the text.
    EXPECT_EQ(TextUpToNul("ACME\0ZZZ", 9), "ACME");
}

// The two numbers of a type are related: the code is the ASCII character of the sub-block number
// as a hex digit. Sub-block 8 goes with 56, the character 8, and sub-block 10 with 65, the letter
// A. Sub-block 9 has no type and must give Unknown.
TEST(NameTables, BlockTypesSubBlocksAndLanguages) {
    const struct {
        const char* type;
        int32_t code;
        int32_t subBlock;
    } blocks[] = {{"OB", 56, 8},   {"DB", 65, 10}, {"SDB", 66, 11}, {"FC", 67, 12},
                  {"SFC", 68, 13}, {"FB", 69, 14}, {"SFB", 70, 15}};
    for (const auto& b : blocks) {
        EXPECT_EQ(BlockTypeCode(b.type), b.code) << b.type;
        EXPECT_EQ(SubBlockName(b.subBlock), b.type) << b.subBlock;
    }
    // A name must match as a whole and in upper case; 0 means that there is no such type.
    EXPECT_EQ(BlockTypeCode("OB FB"), 0);
    EXPECT_EQ(BlockTypeCode("db"), 0);
    EXPECT_EQ(SubBlockName(9), "Unknown");
    EXPECT_EQ(SubBlockName(0), "Unknown");

    const char* const languages[] = {"Unknown", "AWL", "KOP", "FUP", "SCL", "DB", "GRAPH", "Unknown"};
    for (int32_t code = 0; code < 8; ++code) EXPECT_EQ(LanguageName(code), languages[code]) << code;
    EXPECT_EQ(LanguageName(29), "Unknown");

    EXPECT_EQ(ConnectionTypeName(1), "PG");
    EXPECT_EQ(ConnectionTypeName(2), "OP");
    EXPECT_EQ(ConnectionTypeName(3), "S7 Basic");
    EXPECT_EQ(ConnectionTypeName(0), "Unknown");
}

// A clock as the library hands it over: the fields of a struct tm.
DateTime Clock(int year, int month, int day, int hour, int minute, int second) {
    // A struct tm counts years from 1900 and months from 0, so February 2024 is passed as 124 and
    // 1.
    return ClockToDateTime(year - 1900, month - 1, day, hour, minute, second);
}

TEST(ClockToDateTime, ValidClocksKeepTheirValueInvalidOnesGiveZero) {
    const DateTime valid = Clock(2024, 2, 29, 23, 59, 59);
    EXPECT_EQ(valid.DateText() + " " + valid.TimeText(), "29.02.24 23:59:59");

    // Each clock breaks one limit, among them 29 February in a year that is not a leap year.
    // Second 60 is refused as well, although a struct tm may hold it for a leap second.
    const DateTime invalid[] = {
        Clock(2025, 2, 31, 10, 0, 0), Clock(2023, 2, 29, 10, 0, 0), Clock(2025, 1, 1, 24, 0, 0),
        Clock(2025, 1, 1, 10, 60, 0), Clock(2025, 1, 1, 10, 0, 60), Clock(2025, 13, 1, 0, 0, 0),
        Clock(2025, 0, 1, 0, 0, 0),   Clock(2025, 1, 0, 0, 0, 0),
    };
    for (const DateTime& value : invalid) {
        EXPECT_EQ(value, DateTime()) << value.DateText() << " " << value.TimeText();
    }
    // Must not overflow on the way to a calendar year.
    EXPECT_EQ(ClockToDateTime(2147483647, 0, 0, 0, 0, 0), DateTime());
    // The zero value shows as a real-looking date, so an invalid clock appears as 30.12.99 and not
    // as an empty text.
    EXPECT_EQ(DateTime().DateText() + " " + DateTime().TimeText().substr(0, 5), "30.12.99 00:00");
}

// The original error entries say "(-1)" for every misuse of the library; the
// newer texts keep the code.
TEST(ErrorText, NegativeCodesInTheOriginalAndTheNewerTexts) {
    EXPECT_EQ(PlcErrorText(-2), "SPS Library Error (-1)");
    EXPECT_EQ(PlcErrorText(-1), "SPS Library Error (-1)");
    EXPECT_EQ(SzlProblemText(-2), "Library Error (-2)");
    // The upper part of the code selects the wording and the lower part is the number shown: four
    // hex digits for an error, two for a return code.
    EXPECT_EQ(SzlProblemText(OSTREL_ERR_PLC | 0xD402), "error 0xD402");
    EXPECT_EQ(SzlProblemText(OSTREL_ERR_PLC_DATA | 0x0A), "return code 0x0A");
}

TEST(ErrorText, EveryCodeHasALibraryText) {
    EXPECT_FALSE(ErrorText(OSTREL_ERR_TCP_REFUSED).empty());
    EXPECT_NE(ErrorText(OSTREL_ERR_PLC | 0xD209).find("D209"), std::string::npos);
    // A number that stands for no known error must still give some text.
    EXPECT_FALSE(ErrorText(0x7654321).empty());
}

// Once the run's deadline has passed, no call waits for the controller: each
// fails at once with the text that names the budget, whatever state the
// connection is in.
TEST(TS7ClientTest, SpentDeadlineEndsEveryWaitingCallAtOnce) {
    // The budget of 14 seconds began 20 seconds ago, so it ran out 6 seconds before the first
    // call.
    TS7Client client(Deadline(Deadline::Clock::now() - std::chrono::seconds(20), std::chrono::seconds(14)));
    BlockInformation info;
    DateTime clock;
    EXPECT_EQ(client.ConnectTo("127.0.0.1:1", 0, 2), OSTREL_ERR_TIME_BUDGET);
    // No connection was made, so the budget must be checked ahead of the connection state;
    // otherwise these calls would report a different error.
    EXPECT_EQ(client.Connect(), OSTREL_ERR_TIME_BUDGET);
    EXPECT_EQ(client.GetPlcDateTime(clock), OSTREL_ERR_TIME_BUDGET);
    EXPECT_EQ(client.GetBlockInfo(OSTREL_BLOCK_DB, 20, info), OSTREL_ERR_TIME_BUDGET);
    EXPECT_EQ(PlcErrorText(OSTREL_ERR_TIME_BUDGET),
              "SPS CLI : the time budget ran out while waiting for the controller");
}

}  // namespace
}  // namespace vondrik
